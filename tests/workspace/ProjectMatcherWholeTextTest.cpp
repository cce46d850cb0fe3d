// Project find's matches of a file are those of one search of the whole
// text, whatever its windows, for the expressions whose matches depend on
// where a search starts; so they are what the editor's find-next walks.
#include "workspace/ProjectMatcher.h"

#include "support/WholeTextMatches.h"

#include <gtest/gtest.h>

namespace
{

using Ranges = std::vector<std::pair<size_t, size_t>>;

// Collects each match as a byte range [start, end) into the UTF-8 text, and expects every scan to
// run to the end.
Ranges scan(
    const ProjectMatcher& matcher, std::string_view text, const std::atomic<bool>* flag, size_t window)
{
    ProjectMatcher::Scratch scratch(matcher);
    Ranges found;
    const ProjectMatcher::Scan result = matcher.forEachMatch(
        text, scratch,
        [&](const ProjectMatcher::Match& match) {
            found.emplace_back(match.start(), match.end());
            return true;
        },
        flag, window);
    // A visitor that always returns true, with a flag that is null or never set, leaves no reason
    // to stop, so anything but complete fails the test.
    EXPECT_EQ(result, ProjectMatcher::Scan::complete);
    return found;
}

} // namespace

TEST(ProjectMatcherWholeTextTest, EveryWindowFindsTheWholeTextsMatches)
{
    // A flag that is present but stays false makes forEachMatch split the text into windows
    // without ever being cancelled.
    const std::atomic<bool> unset {false};
    for (const wholetext::Case& c : wholetext::kCases) {
        const QString text = QString::fromUtf16(c.text);
        const FindQuery query {QString::fromUtf16(c.pattern), c.isRegex, c.caseSensitive};
        // A literal query is escaped so that the same QRegularExpression search gives the
        // reference matches for both kinds of case.
        const QString pattern = c.isRegex ? query.query : QRegularExpression::escape(query.query);
        const std::string name = query.query.toStdString() + " in \"" + text.toStdString() + "\"";
        Ranges expected;
        for (const TextRange& range :
            wholetext::nonEmpty(*wholetext::matches(pattern, c.caseSensitive, text))) {
            // Converts UTF-16 offsets to UTF-8 byte offsets by measuring the encoded prefix; for
            // "é a", offset 2 covers "é " and becomes byte 3.
            expected.emplace_back(size_t(text.first(range.location).toUtf8().size()),
                size_t(text.first(range.end()).toUtf8().size()));
        }
        const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
        ASSERT_TRUE(matcher) << name;
        const QByteArray bytes = text.toUtf8();
        const std::string_view subject(bytes.constData(), size_t(bytes.size()));
        // The null-flag scan at kCancelCheckBytes is the reference, and each smaller window must
        // give exactly the same ranges.
        EXPECT_EQ(scan(*matcher, subject, nullptr, ProjectMatcher::kCancelCheckBytes), expected) << name;
        // Windows of 1, 2, 3 and 5 bytes put a boundary at every position of these short texts; 64
        // << 10 is 65536 bytes.
        for (const size_t window : {1, 2, 3, 5, 64 << 10})
            EXPECT_EQ(scan(*matcher, subject, &unset, window), expected) << name << " window " << window;
    }
}

TEST(ProjectMatcherWholeTextTest, ReportedCasesAtTheirRealSizes)
{
    const std::atomic<bool> unset {false};
    const std::optional<ProjectMatcher> anchored
        = ProjectMatcher::compile({QStringLiteral("\\Ga"), true, true});
    ASSERT_TRUE(anchored);
    // \G fails at the leading x, and no later 'a' may match either, so even a window of
    // kEngineCheckBytes must not restart the search inside the run.
    const std::string run = "x" + std::string(100000, 'a');
    EXPECT_TRUE(scan(*anchored, run, &unset, ProjectMatcher::kEngineCheckBytes).empty());
    // \G chains the matches at 0 and 1; the 'x' at 2 breaks the chain, so the 'a' at 3 stays
    // unmatched even when a window boundary falls just before it.
    EXPECT_EQ(scan(*anchored, "aaxa", &unset, 1), (Ranges {{0, 1}, {1, 2}}));
    const std::optional<ProjectMatcher> committed
        = ProjectMatcher::compile({QStringLiteral("(*COMMIT)\\W"), true, true});
    ASSERT_TRUE(committed);
    // After a failure at offset 0, (*COMMIT) rules out every later start, so the space that \W
    // would match at offset 1 must not be found by restarting at a window edge.
    EXPECT_TRUE(scan(*committed, "a ", &unset, 1).empty());
    const std::optional<ProjectMatcher> kept
        = ProjectMatcher::compile({QStringLiteral("a|ba*\\K"), true, true});
    ASSERT_TRUE(kept);
    // At offset 0, ba*\K consumes "ba" and leaves an empty match at 2, which is dropped, so the
    // 'a' at 1 must not be matched by a fresh search from offset 1.
    EXPECT_TRUE(scan(*kept, "ba", &unset, 1).empty());
}
