// Each stage of project find on its own: which walked files are read, one
// file matched with the room the limit leaves, the files put in results
// order and cut at the limit, and the report written from their blocks.
#include "workspace/ProjectSearch.h"

#include "ProjectFilesFixture.h"

#include <QFile>

namespace
{

using namespace projectsearch;

class ProjectSearchStagesTest : public ProjectFilesFixture
{
protected:
    QByteArray native(const QString& relative) const { return QFile::encodeName(path(relative)); }

    static ProjectMatcher matcherFor(const QString& query)
    {
        return *ProjectMatcher::compile({query, false, true});
    }

    // A found file with `count` matches and no blocks made.
    static FoundFile foundFile(const QString& path, qsizetype count)
    {
        FoundFile file;
        file.path = path;
        file.nativePath = QFile::encodeName(path);
        file.count = count;
        return file;
    }
};

} // namespace

TEST_F(ProjectSearchStagesTest, TheWalkReadsOnlyFilesWhoseNamesMatch)
{
    const NativeNamePatterns none {QStringList {}};
    const NativeNamePatterns sources {QStringList {QStringLiteral("*.cpp"), QStringLiteral("Make*")}};
    EXPECT_TRUE(none.admits("/p/any.txt"));
    EXPECT_TRUE(sources.admits("/p/src/a.cpp"));
    EXPECT_TRUE(sources.admits("/p/Makefile"));
    EXPECT_FALSE(sources.admits("/p/a.cpp.txt"));
    EXPECT_FALSE(sources.admits("/p/x.cpp/readme")); // the name, not a folder on the way
    EXPECT_TRUE(sources.admits(QByteArray("/p/caf\xe9.cpp"))); // bytes that are not UTF-8
}

TEST_F(ProjectSearchStagesTest, AFileIsMatchedWithTheRoomTheFilesBeforeItLeave)
{
    write("a.txt", "x hit\nhit\n\nhit y\n");
    write("none.txt", "nothing\n");
    write("binary.bin", QByteArray("hit\0", 4));
    const ProjectMatcher matcher = matcherFor(QStringLiteral("hit"));
    ProjectFileReader reader(matcher);
    const auto before = [](qsizetype known) { return [known](const QString&) { return known; }; };
    // Room for two of three: all counted, two blocks made.
    const std::optional<FoundFile> a
        = matchWalkedFile(native("a.txt"), matcher, reader, 3, before(1), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count, 3);
    EXPECT_EQ(a->path, path("a.txt"));
    ASSERT_EQ(a->blockEnds.size(), 2u);
    EXPECT_EQ(a->blocks.substr(0, a->blockEnds[0]),
        native("a.txt").toStdString() + ":1:\n>     1: x hit\n      2: hit\n      3: \n      4: hit y\n");
    // The limit stops the count one past it.
    EXPECT_EQ(matchWalkedFile(native("a.txt"), matcher, reader, 1, before(0), nullptr)->count, 2);
    EXPECT_FALSE(matchWalkedFile(native("none.txt"), matcher, reader, 3, before(0), nullptr));
    EXPECT_FALSE(matchWalkedFile(native("binary.bin"), matcher, reader, 3, before(0), nullptr));
    EXPECT_FALSE(matchWalkedFile(native("missing.txt"), matcher, reader, 3, before(0), nullptr));
}

// In any language: a collation ordered through a table (C, English,
// Turkish) skips whole folders past the cut as well, and one that joins
// letters (Czech "ch") still skips the files.
TEST_F(ProjectSearchStagesTest, FilesAreCollectedInOrderAndCutAtTheLimit)
{
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::Turkish, QLocale::Turkey), QLocale(QLocale::Czech, QLocale::CzechRepublic)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        FoundFiles found(3, 1);
        found.add(foundFile(QStringLiteral("/p/c"), 1));
        found.add(foundFile(QStringLiteral("/p/a"), 1));
        EXPECT_FALSE(found.isPastCut(0, "/p/z")); // no cut while the files hold no more than the limit
        EXPECT_EQ(found.matchesBefore(QStringLiteral("/p/b")), 1);
        // a, b and c hold 4: c, whose match is one past the limit, is the cut.
        found.add(foundFile(QStringLiteral("/p/b"), 2));
        EXPECT_TRUE(found.isPastCut(0, "/p/d"));
        EXPECT_TRUE(found.isPastCut(0, "/p/D\xc3\xa9"));
        EXPECT_FALSE(found.isPastCut(0, "/p/c"));
        EXPECT_FALSE(found.isPastCut(0, "/p/B"));
        EXPECT_EQ(found.isFolderPastCut(0, "/p/d"), locale.language() != QLocale::Czech);
        found.add(foundFile(QStringLiteral("/p/d"), 1)); // past the cut: dropped

        const ShownFiles shown = chooseShownFiles(found.take(), 3);
        ASSERT_EQ(shown.files.size(), 3u);
        EXPECT_EQ(shown.files[0].path, QStringLiteral("/p/a"));
        EXPECT_EQ(shown.files[1].path, QStringLiteral("/p/b"));
        EXPECT_TRUE(shown.dropped);
        ASSERT_EQ(shown.shown.size(), 2u);
        EXPECT_EQ(shown.shown[1].matches, 2);
    }
    QLocale::setDefault(saved);

    std::vector<FoundFile> over;
    over.push_back(foundFile(QStringLiteral("/p/a"), 2));
    over.push_back(foundFile(QStringLiteral("/p/b"), 2));
    over.back().unsearched = UnsearchedReason::tooComplex;
    over.push_back(foundFile(QStringLiteral("/p/c"), 1));
    const ShownFiles cut = chooseShownFiles(std::move(over), 3);
    EXPECT_TRUE(cut.dropped);
    ASSERT_EQ(cut.shown.size(), 2u);
    EXPECT_EQ(cut.shown[1].matches, 1);
    EXPECT_EQ(cut.named.unsearchedFiles,
        (std::vector<UnsearchedFile> {{QStringLiteral("/p/b"), UnsearchedReason::tooComplex}}));
}

TEST_F(ProjectSearchStagesTest, TheReportIsWrittenFromTheBlocksOrFromTheFileAgain)
{
    write("a.txt", "one hit\n");
    write("b.txt", "hit\nhit two\n");
    const ProjectMatcher matcher = matcherFor(QStringLiteral("hit"));
    std::vector<std::unique_ptr<ProjectFileReader>> readers;
    readers.push_back(std::make_unique<ProjectFileReader>(matcher));
    std::vector<FoundFile> files;
    for (const char* name : {"a.txt", "b.txt"})
        files.push_back(*matchWalkedFile(
            native(name), matcher, *readers[0], 10, [](const QString&) { return 0; }, nullptr));
    ShownFiles shown = chooseShownFiles(std::move(files), 10);
    // A file shown under another name has its blocks made again.
    shown.named.matches[1].path = QStringLiteral("/elsewhere/b.txt");
    const ShownBlocks blocks = blocksOfShownFiles(shown, matcher, readers, nullptr);
    EXPECT_EQ(blocks.isRemade, (std::vector<bool> {false, true}));
    const ProjectSearchReport report
        = reportOfShownFiles(shown, blocks, QStringLiteral("hit"), QStringLiteral("here"));
    EXPECT_EQ(report.matchCount, 3);
    EXPECT_EQ(report.fileCount, 2);
    EXPECT_EQ(QString::fromUtf8(report.text),
        QStringLiteral("=== 3 matches in 2 files for \"hit\"\n=== Location: here\n\n") + path("a.txt")
            + QStringLiteral(
                ":1:\n>     1: one hit\n\n/elsewhere/b.txt:1:\n>     1: hit\n      2: hit two\n\n"
                "/elsewhere/b.txt:2:\n      1: hit\n>     2: hit two\n"));
}
