// The status line tells failures as failures: a file that cannot be read
// keeps its "Could not open" and the system's reason (never "Opened"), and
// while a journal cannot write, its cause and folder stay on the line past
// every key, until it writes again.
#include "WorkspaceFixture.h"

#include "editor/document/EditJournal.h"
#include "workspace/StatusTextView.h"

#include <QScopeGuard>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

TEST_F(WorkspaceTest, AFileThatCannotBeOpenedKeepsItsReasonAndNoTabOpens)
{
    WorkspaceViewController& workspace = makeWorkspace();
    CodeEditorView& editor = *workspace.editorColumns().editors()[0];
    const QString shown = writeFile(QStringLiteral("shown.txt"), "shown\n");
    workspace.openFile(urlOf(shown));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Opened shown.txt"));

    const QString locked = writeFile(QStringLiteral("locked.txt"), "secret\n");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    struct Case {
        QString path;
        QString message;
    };
    std::vector<Case> cases {
        {QDir(folder.path()).filePath(QStringLiteral("missing.txt")),
            QStringLiteral("Could not open missing.txt: ") + testsupport::qtReason(ENOENT)},
        {shown + QStringLiteral("/inside.txt"), QStringLiteral("Could not open inside.txt: ") + testsupport::qtReason(ENOTDIR)},
    };
    // Root reads any file whatever its permissions.
    if (::geteuid() != 0)
        cases.push_back({locked, QStringLiteral("Could not open locked.txt: ") + testsupport::qtReason(EACCES)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        workspace.openFile(urlOf(c.path));
        EXPECT_EQ(workspace.statusLineText(), c.message);
        workspace.openURLs({urlOf(c.path)});
        EXPECT_EQ(workspace.statusLineText(), c.message) << "handed over from outside";
        EXPECT_EQ(tabPaths(editor), QStringList {QStringLiteral("shown.txt")});
    }

    // A file that opens says so.
    const QString later = writeFile(QStringLiteral("later.txt"), "later\n");
    workspace.openFile(urlOf(later));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Opened later.txt"));
    EXPECT_EQ(tabPaths(editor), (QStringList {QStringLiteral("shown.txt"), QStringLiteral("later.txt")}));
}

TEST_F(WorkspaceTest, AJournalThatCannotWriteStaysOnTheStatusLineUntilItWritesAgain)
{
    WorkspaceViewController& workspace = makeWorkspace();
    CodeEditorView& editor = *workspace.editorColumns().editors()[0];
    workspace.openFile(urlOf(writeFile(QStringLiteral("typed.txt"), "text\n")));
    editor.textView()->setFocus(Qt::OtherFocusReason);
    const EditJournalMonitor& monitor = EditJournalMonitor::instance();
    ASSERT_FALSE(monitor.isUnprotected());

    EditJournal::setWriteFailureForTesting(ENOSPC);
    const auto writesWork = qScopeGuard([] { EditJournal::setWriteFailureForTesting(0); });
    QTest::keyClicks(editor.textView(), QStringLiteral("ab"));
    ASSERT_TRUE(eventually([&] { return monitor.isUnprotected(); }));
    const QString problem = QStringLiteral("Unsaved edits are not protected: cannot write to ")
        + EditJournal::journalFolder() + QStringLiteral(": ") + testsupport::systemReason(ENOSPC);
    EXPECT_EQ(monitor.problem(), problem);
    EXPECT_EQ(workspace.statusLineText(), problem);

    // Every key's status comes first; the cause and folder stay at the end,
    // which is the part a narrow status line still draws.
    auto* statusLine = workspace.findChild<StatusTextView*>();
    ASSERT_TRUE(statusLine);
    for (const char key : QByteArray("cde")) {
        QTest::keyClick(editor.textView(), key);
        const QString status = workspace.statusLineText();
        EXPECT_TRUE(status.endsWith(QStringLiteral(" - ") + problem)) << status.toStdString();
        EXPECT_GT(status.size(), problem.size() + 3) << "the key's own status is there too";
        EXPECT_TRUE(statusLine->displayedText(200).endsWith(testsupport::systemReason(ENOSPC)))
            << statusLine->displayedText(200).toStdString();
    }

    // Writes work again: the retry puts the whole text on disk and the line
    // says so, once; the next key's status stands alone.
    EditJournal::setWriteFailureForTesting(0);
    ASSERT_TRUE(eventually([&] { return !monitor.isUnprotected(); }));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Unsaved edits are protected again"));
    QTest::keyClick(editor.textView(), 'f');
    EXPECT_FALSE(workspace.statusLineText().contains(QStringLiteral("not protected")))
        << workspace.statusLineText().toStdString();
    EXPECT_EQ(editor.activeDocument().textStorage().text().toString(), QStringLiteral("abcdeftext\n"));
}
