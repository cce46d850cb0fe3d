// Word counting, the partial word, candidate ranking, the project word table
// and the completion list widget.
#include "editor/completion/Completion.h"
#include "editor/completion/CompletionIndex.h"
#include "editor/completion/CompletionPopup.h"
#include "text/NativeFileNames.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using completion::completionCandidates;
using completion::partialWordRange;

// Words are ASCII letters, digits and "_", not starting with a digit, and at least three
// characters long.
TEST(CompletionIndexTest, CountsAsciiWordsOfThreeOrMore)
{
    WordCounts counts;
    // "x1" and "ab" are too short, "9abc" counts as "abc" once its leading digit is skipped, and
    // "café" stops at the non-ASCII é, leaving "caf".
    CompletionIndex::countWords(u"a_b x1 abc 9abc _ab ab caf\u00e9", counts);
    const WordCounts expected {{"a_b", 1}, {"abc", 2}, {"_ab", 1}, {"caf", 1}};
    EXPECT_EQ(counts, expected);

    // Counting adds to what the table holds; a word at the very end counts.
    CompletionIndex::countWords(u"abc", counts);
    EXPECT_EQ(counts.value("abc"), 3);
}

TEST(CompletionIndexTest, CountsAWordAcrossBlockEdgesOnce)
{
    // One word across the first block edge, one word filling a whole block
    // and touching the next, and a digit run that only starts a word past
    // the edge ("9" + "zed" is no word start).
    const qsizetype edge = TextBlocks::kTargetBlock;
    QString plain(4 * edge, QLatin1Char(' '));
    plain.replace(edge - 3, 6, QStringLiteral("across"));
    plain.replace(2 * edge - 1, 1, QStringLiteral("9"));
    plain.replace(2 * edge, 3, QStringLiteral("zed"));
    const QString whole = QString(edge + 2, QLatin1Char('w'));
    plain.replace(3 * edge - 1, whole.size(), whole);
    const TextBlocks text(plain);
    // This guard makes sure the text really is split into blocks, so the edges under test exist.
    ASSERT_GE(text.blockCount(), 4);

    WordCounts counts;
    CompletionIndex::countWords(text, counts);
    WordCounts expected;
    // Counting the plain string gives the reference, so equal tables show that block edges neither
    // split words nor count them twice.
    CompletionIndex::countWords(plain, expected);
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(counts, (WordCounts {{"across", 1}, {"zed", 1}, {whole, 1}}));
}

TEST(CompletionTest, PartialWordRuns)
{
    const struct {
        const char16_t* text;
        qsizetype caret;
        TextRange expected;
    } cases[] = {
        {u"foo.ba", 6, {4, 2}},
        {u"foo.", 4, {4, 0}}, // after a full stop: nothing to complete
        {u"x caf\u00e9", 6, {2, 4}}, // accented letters belong to the word
        {u"e\u0301x", 3, {0, 3}}, // so do combining marks
        {u"_a1", 3, {0, 3}},
        {u"\U0001D4B3ab", 4, {2, 2}}, // a surrogate pair ends the run
        {u"abc", 99, {0, 3}}, // the caret is clamped into the text
        {u"ab cd", 2, {0, 2}},
    };
    // Each range runs back from the clamped caret over letters, digits, "_" and combining marks;
    // in the surrogate-pair case only "ab" at {2,2} is taken.
    for (const auto& c : cases)
        EXPECT_EQ(partialWordRange(TextBlocks(QString::fromUtf16(c.text)), c.caret), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(CompletionTest, ExactCasePrefixBeatsHigherScore)
{
    // "Map" sits at 25 and "Ma" at 29..30. "Map" matches the partial word case for case, so it
    // comes before "make", which occurs five times but only matches ignoring case.
    const QString text = QStringLiteral("make make make make make Map Ma");
    const QStringList words = completionCandidates(TextBlocks(text), {29, 2}, {});
    EXPECT_EQ(words, (QStringList {"Map", "make"}));
}

TEST(CompletionTest, NeverOffersTheWordItselfAndSumsSources)
{
    CompletionSources sources;
    sources.projectWords = {{"forward", 3}, {"format", 1000}, {"for", 50}};
    sources.keywords = {"for", "foreach"};
    sources.types = {"float", "forward"};
    const QString text = QStringLiteral("fortune for");
    // text: fortune 100; project: forward 3, format 1000; keywords: foreach 500;
    // types: float (no: "fl" does not start with "for"), forward 400 -> 403.
    const QStringList words = completionCandidates(TextBlocks(text), {8, 3}, sources);
    EXPECT_EQ(words, (QStringList {"format", "foreach", "forward", "fortune"}));
}

TEST(CompletionTest, TiesSortByScalarValueAndListIsCutAtFifty)
{
    CompletionSources sources;
    sources.keywords = {"abz", "abA", "abB"};
    // With equal scores, words sort by UTF-16 value, so "A" (65) and "B" (66) come before "z"
    // (122), and case is not folded.
    EXPECT_EQ(completionCandidates(TextBlocks(QStringLiteral("ab")), {0, 2}, sources),
        (QStringList {"abA", "abB", "abz"}));

    QString text;
    for (int i = 0; i < 70; ++i)
        text += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    text += QStringLiteral("wo");
    const QStringList words = completionCandidates(TextBlocks(text), {text.size() - 2, 2}, {});
    ASSERT_EQ(words.size(), 50);
    EXPECT_EQ(words.first(), "word00");
    EXPECT_EQ(words.last(), "word49");
}

TEST(CompletionTest, EmptyOrOutOfRangeGivesNothing)
{
    const QString text = QStringLiteral("alpha alp");
    // An empty partial word gives nothing, and so does {6,4}, which runs to 10 in a 9-character
    // text; the valid {6,3} ("alp") gives "alpha".
    EXPECT_TRUE(completionCandidates(TextBlocks(text), {9, 0}, {}).isEmpty());
    EXPECT_TRUE(completionCandidates(TextBlocks(text), {6, 4}, {}).isEmpty());
    EXPECT_EQ(completionCandidates(TextBlocks(text), {6, 3}, {}), QStringList {"alpha"});
}

class CompletionIndexFiles : public ::testing::Test
{
protected:
    // A failed write is recorded as a test failure, but the path is returned anyway, so the file
    // list keeps its shape.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    // A file whose name is the given bytes (not UTF-8), as a listing names it.
    QString namedInBytes(const QByteArray& name, const QByteArray& bytes)
    {
        // The name is built and opened as raw bytes through POSIX, so a name that is not valid
        // UTF-8 is created exactly as given; fileNameFromNative then gives the QString form the
        // index must accept.
        const QByteArray native = QFile::encodeName(dir.path()) + '/' + name;
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
        created.push_back(native);
        return fileNameFromNative(native);
    }
    QString fifo(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The mode argument 0644 is octal.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        return path;
    }
    void TearDown() override
    {
        // QTemporaryDir cannot remove names it cannot spell.
        for (const QByteArray& native : created)
            ::unlink(native.constData());
    }
    QTemporaryDir dir;
    std::vector<QByteArray> created;
};

TEST_F(CompletionIndexFiles, BucketsByExtensionAndSkipsBadFiles)
{
    const QHash<QString, QString> languages {{"py", "python"}, {"", "shell"}};
    // The file at exactly kMaxFileBytes is still read (limitword counted), and the one a byte over
    // is skipped whole (no overword).
    QByteArray exactlyLimit(CompletionIndex::kMaxFileBytes, ' ');
    exactlyLimit.replace(0, 9, "limitword");
    QByteArray overLimit(CompletionIndex::kMaxFileBytes + 1, ' ');
    overLimit.replace(0, 8, "overword");
    const QStringList files {
        write("a.py", "import numpy"), write("B.PY", "numpy again"), write("notes.unknown", "prose words"),
        write("Makefile", "target all"), write(".hidden", "dotfile"), write("exact.py", exactlyLimit),
        write("big.py", overLimit), write("latin1.py", "caf\xe9 broken"), dir.filePath("missing.py"),
        namedInBytes("nam\xe9.py", "bytename"),
        fifo("pipe.py"), // would block the open until a writer comes
    };
    const WordsByLanguage words = CompletionIndex::collectWordsByLanguage(files, languages);
    // The extension lookup ignores case ("B.PY" counts as python), and files that are not valid
    // UTF-8 ("latin1.py"), missing, or FIFOs add nothing.
    EXPECT_EQ(words.value("python"),
        (WordCounts {{"import", 1}, {"numpy", 2}, {"again", 1}, {"limitword", 1}, {"bytename", 1}}));
    // An extension missing from the table puts the file in the "text" bucket, and the size check
    // shows no other bucket is made.
    EXPECT_EQ(words.value("text"), (WordCounts {{"prose", 1}, {"words", 1}}));
    // A name without an extension (or only a leading dot) looks up the empty extension.
    EXPECT_EQ(words.value("shell"), (WordCounts {{"target", 1}, {"all", 1}, {"dotfile", 1}}));
    EXPECT_EQ(words.size(), 3);
}

TEST_F(CompletionIndexFiles, ReadsOnlyTheFirst4000Files)
{
    QStringList files;
    for (int i = 0; i < CompletionIndex::kMaxFiles; ++i)
        files.append(write(QStringLiteral("f%1.txt").arg(i), "common"));
    files.append(write("last.txt", "latecomer"));
    const WordsByLanguage words = CompletionIndex::collectWordsByLanguage(files, {});
    // Each of the first kMaxFiles files adds one "common", and the extra file after them is never
    // read.
    EXPECT_EQ(words.value("text").value("common"), CompletionIndex::kMaxFiles);
    EXPECT_FALSE(words.value("text").contains("latecomer"));
}

namespace
{
// handleKey reports whether the popup consumed the key, so the key goes to the text only when it
// returns false.
void pressKey(CompletionPopup& popup, Qt::Key key, bool expectHandled, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    EXPECT_EQ(popup.handleKey(&event), expectHandled) << key;
}
} // namespace

TEST(CompletionPopupTest, OwnsNavigationKeysWhileShowing)
{
    QWidget host;
    host.resize(400, 300);
    CompletionPopup popup(&host);
    host.show();
    QSignalSpy chosen(&popup, &CompletionPopup::completionChosen);
    QSignalSpy dismissed(&popup, &CompletionPopup::dismissed);

    pressKey(popup, Qt::Key_Down, false); // hidden: keys go to the text
    // Showing selects the first word and moves the popup to the given point; the range is kept so
    // it can be sent with the chosen word.
    popup.showCompletions({"alpha", "alpine", "alps"}, {4, 2}, {10, 20});
    ASSERT_TRUE(popup.isShowing());
    EXPECT_EQ(popup.selectedWord(), "alpha");
    EXPECT_EQ(popup.pos(), QPoint(10, 20));

    pressKey(popup, Qt::Key_Down, true);
    pressKey(popup, Qt::Key_Down, true);
    pressKey(popup, Qt::Key_Down, true); // stays on the last word
    EXPECT_EQ(popup.selectedWord(), "alps");
    pressKey(popup, Qt::Key_Up, true);
    pressKey(popup, Qt::Key_A, false, "a"); // typing goes on in the text
    // Return emits completionChosen with the selected word and the stored range, then hides the
    // popup without emitting dismissed.
    pressKey(popup, Qt::Key_Return, true);
    EXPECT_FALSE(popup.isShowing());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "alpine");
    EXPECT_EQ(chosen[0][1].value<TextRange>(), (TextRange {4, 2}));
    EXPECT_EQ(dismissed.size(), 0);

    popup.showCompletions({"alpha"}, {0, 2}, {});
    // Escape hides the popup and emits only dismissed, never completionChosen.
    pressKey(popup, Qt::Key_Escape, true);
    EXPECT_FALSE(popup.isShowing());
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_EQ(chosen.size(), 1);

    popup.showCompletions({"alpha"}, {0, 2}, {});
    popup.showCompletions({}, {0, 2}, {}); // an empty list closes it
    EXPECT_FALSE(popup.isShowing());
}

TEST(CompletionPopupTest, ClickChoosesAWord)
{
    QWidget host;
    host.resize(400, 300);
    CompletionPopup popup(&host);
    host.show();
    QSignalSpy chosen(&popup, &CompletionPopup::completionChosen);
    popup.showCompletions({"first", "second"}, {1, 1}, {});
    // The click lands at the centre of the second item's rectangle, and the press alone chooses
    // it, with no Return needed.
    const QRect second = popup.visualItemRect(popup.item(1));
    QTest::mouseClick(popup.viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "second");
}

TEST(CompletionTest, CppAddsBuiltinKeywords)
{
    LanguageMode cpp;
    cpp.id = "cpp";
    cpp.keywords = {"class"};
    cpp.types = {"int"};
    const QSet<QString> builtins {"constexpr"};
    // The builtin set is added only when the mode's id is "cpp"; the python mode keeps just its
    // own keywords, and project words pass through unchanged.
    EXPECT_EQ(
        completion::completionSourcesFor(cpp, {}, builtins).keywords, (QSet<QString> {"class", "constexpr"}));
    LanguageMode python = cpp;
    python.id = "python";
    EXPECT_EQ(
        completion::completionSourcesFor(python, {{"self", 2}}, builtins).keywords, QSet<QString> {"class"});
    EXPECT_EQ(
        completion::completionSourcesFor(python, {{"self", 2}}, builtins).projectWords.value("self"), 2);
}
