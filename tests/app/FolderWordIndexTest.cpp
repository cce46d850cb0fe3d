// Completion's project words: the known-extension files lying directly in
// the folders of the open files.
#include "app/FolderWordIndex.h"
#include "app/EditorMainWindow.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

namespace
{

TEST(FolderWordIndex, OpeningAFileIndexesTheKnownFilesOfItsFolder)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    testsupport::writeFile(dir.filePath(QStringLiteral("main.cpp")), "int main() { return 0; }\n");
    testsupport::writeFile(
        dir.filePath(QStringLiteral("helper.h")), "void helperFunction(); helperFunction\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("script.py")), "def pythonOnly(): pass\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("notes.unknownext")), "strangerWord\n");
    testsupport::writeFile(dir.filePath(QStringLiteral(".hidden.cpp")), "hiddenWord\n");
    // Of these files, only main.cpp, helper.h and script.py should be read: the unknown extension,
    // the dot-prefixed name and the file in a subfolder are left out.
    testsupport::writeFile(dir.filePath(QStringLiteral("sub/deep.cpp")), "deepWord\n");

    PreferencesStore preferences;
    preferences.loadAtLaunch();
    EditorMainWindow window(preferences);
    // The spy is made before the file opens so that a quickly finished run's signal is not missed.
    QSignalSpy indexed(window.wordIndex(), &FolderWordIndex::indexDidChange);
    window.openPaths({dir.filePath(QStringLiteral("main.cpp"))});
    // Indexing runs off the calling thread and reports through the signal; the wait allows up to
    // 10 seconds.
    ASSERT_TRUE(indexed.wait(10000));

    const WordCounts cpp = window.completionWords(QStringLiteral("cpp"));
    // Words are counted per occurrence: helper.h names helperFunction twice.
    EXPECT_EQ(cpp.value(QStringLiteral("helperFunction")), 2);
    EXPECT_EQ(cpp.value(QStringLiteral("main")), 1);
    for (const char* absent : {"hiddenWord", "deepWord", "strangerWord", "pythonOnly"})
        EXPECT_FALSE(cpp.contains(QString::fromLatin1(absent))) << absent;
    // Words are kept per language, so the Python file's words show up under "python" but not under
    // "cpp".
    EXPECT_EQ(window.completionWords(QStringLiteral("python")).value(QStringLiteral("pythonOnly")), 1);
    EXPECT_TRUE(window.completionWords(QStringLiteral("text")).isEmpty());

    // A second file of the same folder starts no new run.
    window.openPaths({dir.filePath(QStringLiteral("script.py"))});
    // Indexing works per folder, and this folder was already indexed, so opening a second file
    // from it starts nothing.
    EXPECT_FALSE(window.wordIndex()->isIndexing());
}

TEST(FolderWordIndex, AWindowClosedWhileIndexingDropsTheResult)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("main.cpp"));
    testsupport::writeFile(path, "int main() {}\n");
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    {
        EditorMainWindow window(preferences);
        window.openPaths({path});
        EXPECT_TRUE(window.wordIndex()->isIndexing());
    }
    // Once the window is destroyed, this waits for the pool's task and then delivers any queued
    // result; the test passes if that late result is dropped without touching the destroyed
    // window.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(FolderWordIndex, ReadsAtMostTheLimitOfFiles)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // Five more files than the limit; names are zero-padded to four digits so that name order
    // follows number order, e.g. f0007 before f0010.
    for (int i = 0; i < FolderWordIndex::kMaxFiles + 5; ++i)
        testsupport::writeFile(
            dir.filePath(QStringLiteral("f%1.cpp").arg(i, 4, 10, QLatin1Char('0'))), "x\n");
    const QHash<QString, QString> map {{QStringLiteral("cpp"), QStringLiteral("cpp")}};
    const QStringList files = FolderWordIndex::filesToIndex({dir.path()}, map, FolderWordIndex::kMaxFiles);
    ASSERT_EQ(files.size(), FolderWordIndex::kMaxFiles);
    // The files kept are expected to begin with the lowest name, f0000.cpp.
    EXPECT_EQ(files.first(), dir.filePath(QStringLiteral("f0000.cpp")));
}

} // namespace
