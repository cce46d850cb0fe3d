// The status line tells failures as failures: a file that cannot be read
// keeps its "Could not open" and the system's reason (never "Opened").
#include "WorkspaceFixture.h"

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
            QStringLiteral("Could not open missing.txt: No such file or directory")},
        {shown + QStringLiteral("/inside.txt"), QStringLiteral("Could not open inside.txt: Not a directory")},
    };
    // Root reads any file whatever its permissions.
    if (::geteuid() != 0)
        cases.push_back({locked, QStringLiteral("Could not open locked.txt: Permission denied")});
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
