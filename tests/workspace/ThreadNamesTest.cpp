// The threads of a window at work (a project, a typed-into file, a terminal,
// a project search) carry the names of the editor's thread table or those
// of Qt and GLib, and docs/THREADING.md names every one of them.
#include "WorkspaceFixture.h"

#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <set>
#include <string>

namespace
{

std::string shortName(std::string_view queueName)
{
    return workers::threadName(QString::fromLatin1(queueName.data(), qsizetype(queueName.size())))
        .toStdString();
}

// What Linux calls each thread of this process.
std::set<std::string> runningThreadNames()
{
    std::set<std::string> names;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        // A thread that ends between the listing and the read leaves its
        // folder readable but empty: it is gone, not nameless.
        QFile comm(tasks.next() + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const std::string name = comm.readAll().trimmed().toStdString();
        if (!name.empty())
            names.insert(name);
    }
    return names;
}

std::string mainThreadName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed().toStdString() : std::string();
}

} // namespace

TEST_F(WorkspaceTest, everyRunningThreadIsInTheTableAndTheTableIsDocumented)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    QDir(folder.path()).mkpath(QStringLiteral("src"));
    const QString file = writeFile(QStringLiteral("src/a.cpp"), "int needle;\n");
    workspace.setRootFolders({urlOf(QDir(folder.path()).filePath(QStringLiteral("src")))});
    workspace.openURLs({urlOf(file)});
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    ASSERT_TRUE(eventually([&] { return editor->tabs().size() == 1; }));
    editor->textView()->insertText(QStringLiteral("typed "));
    workspace.projectSearch().waitForFileIndex();
    // Threads come and go: every name seen while the search runs counts.
    std::set<std::string> running = runningThreadNames();
    workspace.projectSearch().startProjectSearch(QStringLiteral("needle"), QString(), false, false);
    while (workspace.projectSearch().isProjectSearchRunning()) {
        running.merge(runningThreadNames());
        QTest::qWait(1);
    }
    running.merge(runningThreadNames());

    std::set<std::string> known {mainThreadName()};
    for (const workers::threads::NamedThread& thread : workers::threads::kNamed)
        known.insert(shortName(thread.name));
    known.insert(workers::threads::kForeign.begin(), workers::threads::kForeign.end());
    for (const std::string& name : running)
        EXPECT_TRUE(known.count(name)) << "a thread named \"" << name << "\" is in no table";
    // The threads that such a window keeps for its whole life, once each
    // has had its first job.
    for (const char* kept : {workers::threads::kTreeWatcher, workers::threads::kFileWords,
             workers::threads::kBackground, workers::threads::kEditJournal}) {
        EXPECT_TRUE(eventually([&] { return runningThreadNames().count(shortName(kept)) == 1; }))
            << kept << " is not running";
    }

    QFile doc(QDir::cleanPath(QStringLiteral(TOLLVERA_TEST_DATA_DIR "/../../../docs/THREADING.md")));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const std::string text = doc.readAll().toStdString();
    const auto documented = [&](std::string_view name) {
        return text.find("`" + std::string(name) + "`") != std::string::npos;
    };
    for (const workers::threads::NamedThread& thread : workers::threads::kNamed) {
        EXPECT_TRUE(documented(thread.name)) << thread.name;
        EXPECT_TRUE(documented(shortName(thread.name))) << thread.name;
    }
    for (std::string_view foreign : workers::threads::kForeign)
        EXPECT_TRUE(documented(foreign)) << foreign;
}
