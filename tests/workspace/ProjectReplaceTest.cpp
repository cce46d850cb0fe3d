// Project-wide replace: the replace-all text operation, the count before the
// confirmation and the rewrite of the files on disk.
#include "workspace/ProjectReplace.h"

#include "ProjectFilesFixture.h"

#include <QFileInfo>

#include <atomic>

using namespace projectreplace;

class ProjectReplaceTest : public ProjectFilesFixture
{
};

TEST(ReplacingAllMatches, LiteralAndTemplateReplacements)
{
    // expected holds the replaced text, or nullopt when no non-empty match exists or the pattern
    // does not compile; count is the number of replacements.
    struct Case {
        QString text;
        FindQuery query;
        QString replacement;
        std::optional<QString> expected;
        int count;
    };
    const Case cases[] = {
        {"a$a", {"a", false, false}, "b", "b$b", 2},
        {"a$a", {"A", false, false}, "$1\\", "$1\\$$1\\", 2}, // literal when not a regular expression
        {"a$a", {"A", false, true}, "b", std::nullopt, 0},
        {"mail me@here, you@there", {"(\\w+)@", true, false}, "$1", "mail mehere, youthere", 2},
        {"abc", {"x*", true, false}, "y", std::nullopt, 0}, // only empty matches
        {"abc", {"(", true, false}, "y", std::nullopt, 0},
        {"", {"a", false, false}, "b", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ReplacedText> replaced = replacingAllMatches(c.text, c.query, c.replacement);
        ASSERT_EQ(replaced.has_value(), c.expected.has_value()) << c.query.query.toStdString();
        if (replaced) {
            EXPECT_EQ(replaced->text, *c.expected) << c.query.query.toStdString();
            EXPECT_EQ(replaced->replacements, c.count) << c.query.query.toStdString();
        }
    }
}

TEST_F(ProjectReplaceTest, CountsThenRewritesOnlyMatchingFiles)
{
    write("p/a.txt", "\xef\xbb\xbfold\r\nold old\r\n"); // a byte-order mark and CR LF stay
    write("p/b.txt", "nothing\n");
    write("p/c.txt", "caf\xe9 old\n"); // not UTF-8: never touched
    write("p/d.txt", "x old\n");
    write("p/e.bin", QByteArray("old\0old", 7)); // valid UTF-8, but binary: never touched
    const QList<QUrl> files {
        url("p/a.txt"), url("p/b.txt"), url("p/c.txt"), url("p/d.txt"), url("p/e.bin"), url("p/gone.txt")};
    const FindQuery query {"OLD", false, false};

    // Caseless "OLD" matches three times in a.txt and once in d.txt, giving 4; c.txt (not UTF-8),
    // e.bin (has a NUL), b.txt (no match) and the missing gone.txt add nothing.
    const MatchCount count = countProjectMatches(files, query);
    EXPECT_EQ(count.total, 4);
    EXPECT_EQ(count.matchedFiles, (QList<QUrl> {url("p/a.txt"), url("p/d.txt")}));
    EXPECT_FALSE(count.cancelled);
    // A count that was left says nothing else, listed or walked.
    const std::atomic<bool> left {true};
    for (const MatchCount& stopped :
        {countProjectMatches(files, query, &left), countProjectMatches({url("p")}, {}, query, &left)}) {
        EXPECT_TRUE(stopped.cancelled);
        EXPECT_EQ(stopped.total, 0);
        EXPECT_TRUE(stopped.matchedFiles.isEmpty());
    }

    const QDateTime untouched = QFileInfo(path("p/b.txt")).lastModified();
    // The replace reads each file again instead of relying on the count, so d.txt, which no longer
    // matches, is left as written here.
    write("p/d.txt", "no longer\n"); // changed between the count and the rewrite
    const ReplaceOutcome outcome
        = replaceInFiles(count.matchedFiles + QList<QUrl> {url("p/c.txt"), url("p/e.bin")}, query, "new$");
    // All 3 replacements are in a.txt, which is the only changed path; its byte-order mark and CR
    // LF ends come through unchanged.
    EXPECT_EQ(outcome.total, 3);
    EXPECT_EQ(outcome.changedPaths, (std::set<QString> {path("p/a.txt")}));
    EXPECT_EQ(read("p/a.txt"), QByteArray("\xef\xbb\xbfnew$\r\nnew$ new$\r\n"));
    EXPECT_EQ(read("p/c.txt"), QByteArray("caf\xe9 old\n"));
    EXPECT_EQ(read("p/d.txt"), QByteArray("no longer\n"));
    EXPECT_EQ(read("p/e.bin"), QByteArray("old\0old", 7));
    // b.txt was never listed for the replace, and its unchanged modification time confirms that
    // nothing rewrote it.
    EXPECT_EQ(QFileInfo(path("p/b.txt")).lastModified(), untouched);
}

TEST_F(ProjectReplaceTest, RewriteKeepsLinksAndPermissions)
{
    write("real/target.txt", "old\n");
    ASSERT_TRUE(QFile::setPermissions(path("real/target.txt"), QFile::ReadOwner | QFile::WriteOwner));
    makeFolder("p");
    // The replace is given only the link's path, so the checks below show that the link stays a
    // link and that its target receives the new text and keeps owner-only read and write.
    ASSERT_TRUE(QFile::link(path("real/target.txt"), path("p/link.txt")));
    const ReplaceOutcome outcome = replaceInFiles({url("p/link.txt")}, {"old", false, false}, "new");
    EXPECT_EQ(outcome.total, 1);
    EXPECT_TRUE(QFileInfo(path("p/link.txt")).isSymLink());
    EXPECT_EQ(read("real/target.txt"), QByteArray("new\n"));
    EXPECT_EQ(
        QFileInfo(path("real/target.txt")).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}
