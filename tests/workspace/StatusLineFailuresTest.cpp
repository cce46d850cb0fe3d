// The status line tells failures as failures: a file that cannot be read
// keeps its "Could not open" and the system's reason (never "Opened"), and
// while a journal cannot write, its cause and folder stay on the line past
// every key, until it writes again.
#include "WorkspaceFixture.h"

#include "editor/document/EditJournal.h"
#include "workspace/StatusTextView.h"

#include <QFontMetricsF>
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
    // which is the part a narrow status line still draws: the whole reason,
    // or its start when the reason alone is too wide (in some languages).
    auto* statusLine = workspace.findChild<StatusTextView*>();
    ASSERT_TRUE(statusLine);
    const QString reason = testsupport::systemReason(ENOSPC);
    const bool reasonFits
        = QFontMetricsF(statusLine->font()).horizontalAdvance(QChar(0x2026) + reason) <= 200;
    for (const char key : QByteArray("cde")) {
        QTest::keyClick(editor.textView(), key);
        const QString status = workspace.statusLineText();
        EXPECT_TRUE(status.endsWith(QStringLiteral(" - ") + problem)) << status.toStdString();
        EXPECT_GT(status.size(), problem.size() + 3) << "the key's own status is there too";
        const QString shown = statusLine->displayedText(200);
        if (reasonFits) {
            EXPECT_TRUE(shown.endsWith(reason)) << shown.toStdString();
        } else {
            EXPECT_TRUE(
                shown.endsWith(QChar(0x2026)) && shown.size() > 1 && reason.startsWith(shown.chopped(1)))
                << shown.toStdString();
        }
    }

    // Writes work again: the retry puts the whole text on disk and the line
    // says so, once; the next key's status stands alone.
    EditJournal::setWriteFailureForTesting(0);
    ASSERT_TRUE(eventually([&] { return !monitor.isUnprotected(); }));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Unsaved edits are protected again"));
    // It is read while typing goes on; once its time is up, the latest
    // key's status shows, without the cause.
    QTest::keyClicks(editor.textView(), QStringLiteral("fgh"));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Unsaved edits are protected again"));
    statusLine->endNotice();
    EXPECT_EQ(workspace.statusLineText(), editor.statusText());
    EXPECT_FALSE(workspace.statusLineText().contains(QStringLiteral("not protected")))
        << workspace.statusLineText().toStdString();
    EXPECT_EQ(editor.activeDocument().textStorage().text().toString(), QStringLiteral("abcdefghtext\n"));
}

// A file named on the command line that cannot be opened, and what a
// restore did with unsaved edits, stay on the line while keys come; a
// command of the user's own replaces them at once.
TEST_F(WorkspaceTest, FailuresAndRestoreNoticesOutlastTheNextKeysStatus)
{
    WorkspaceViewController& workspace = makeWorkspace();
    CodeEditorView& editor = *workspace.editorColumns().editors()[0];
    auto* statusLine = workspace.findChild<StatusTextView*>();
    ASSERT_TRUE(statusLine);
    editor.textView()->setFocus(Qt::OtherFocusReason);
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("f.cpp"));
    const QStringList notices {QStringLiteral("Could not open f.cpp: "),
        QStringLiteral("Restored unsaved edits of f.cpp"),
        QStringLiteral("Unsaved edits of f.cpp were restored up to a damaged part. The journal is kept in /x")};
    for (const QString& notice : notices) {
        SCOPED_TRACE(notice.toStdString());
        if (notice.startsWith(QStringLiteral("Could not open")))
            workspace.openURLs({urlOf(missing)});
        else
            workspace.editorStatusDidChange(&editor, notice, EditorStatusKind::notice);
        ASSERT_TRUE(workspace.statusLineText().startsWith(notice)) << workspace.statusLineText().toStdString();
        const QString shown = workspace.statusLineText();
        QTest::keyClicks(editor.textView(), QStringLiteral("ab"));
        editor.updateStatusText();
        EXPECT_EQ(workspace.statusLineText(), shown);
        statusLine->endNotice();
        EXPECT_EQ(workspace.statusLineText(), editor.statusText());
    }
    workspace.editorStatusDidChange(&editor, notices[1], EditorStatusKind::notice);
    workspace.showStatus(QStringLiteral("Opened other.txt"));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Opened other.txt"));
    EXPECT_FALSE(statusLine->holdsNotice());
}

// A long message in a window of the default width keeps its cause: the
// path in it gives way, never what went wrong.
TEST_F(WorkspaceTest, ALongMessageLosesThePathItNamesNotItsCause)
{
    WorkspaceViewController& workspace = makeWorkspace(1280); // a new window's width
    auto* statusLine = workspace.findChild<StatusTextView*>();
    ASSERT_TRUE(statusLine);
    const QString folderPath = QStringLiteral("/home/someone/.local/state/TollveraCode/unapplied-journals/")
        + QString(60, QLatin1Char('d')) + QStringLiteral("/f.cpp-20261217-043000.journal");
    const QString start = QStringLiteral("Unsaved edits of f.cpp could not be restored: the file changed on disk");
    workspace.showStatus(start + QStringLiteral(". They are kept in ") + folderPath);
    ASSERT_TRUE(eventually([&] { return statusLine->width() > 0; }));
    const QString shown = statusLine->displayedText(statusLine->width());
    EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the path is cut: " << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".journal"))) << shown.toStdString();

    // A cause after the path stays too.
    const QString failure = QStringLiteral("Unsaved edits are not protected: cannot write to ") + folderPath
        + QStringLiteral(": No space left on device");
    workspace.showStatus(failure);
    const QString failureShown = statusLine->displayedText(statusLine->width());
    EXPECT_TRUE(failureShown.startsWith(QStringLiteral("Unsaved edits are not protected: cannot write to /")))
        << failureShown.toStdString();
    EXPECT_TRUE(failureShown.endsWith(QStringLiteral(": No space left on device")));
}
