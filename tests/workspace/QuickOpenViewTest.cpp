// Quick open: scores and ranking, filtering as the query changes, the keys
// and clicks that choose a file, and the list's height.
#include "workspace/QuickOpenView.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "text/TextStorage.h"
#include "workspace/FieldEditorBorder.h"
#include "workspace/QuickOpenFiles.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include <pthread.h>

namespace
{

QUrl file(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// Paths one per line, so that a failure shows them readably.
std::string paths(const QList<QUrl>& urls)
{
    QStringList result;
    for (const QUrl& url : urls)
        result.append(url.toLocalFile());
    return result.join(QLatin1Char('\n')).toStdString();
}

std::string paths(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

class RecordingQuickOpenDelegate : public QuickOpenViewDelegate
{
public:
    QList<QUrl> opened;
    int hides = 0;

    void openChosenFile(const QUrl& url) override { opened.append(url); }
    void hideQuickOpen() override { ++hides; }
};

class QuickOpenViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preferences.loadAtLaunch();
        view = new QuickOpenView(preferences, &window);
        view->delegate = &delegate;
        view->hide();
        window.resize(800, 500);
        view->resize(460, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    TollveraTextView* field() const { return view->queryEditor->textView(); }

    void showWith(const QList<QUrl>& urls)
    {
        view->show(urls);
        view->focusQueryField();
    }

    // Types the query; the list follows one turn of the event loop later.
    void query(const QString& text)
    {
        field()->selectAll();
        QTest::keyClicks(field(), text);
        QCoreApplication::processEvents();
    }

    PreferencesStore preferences;
    QWidget window;
    QuickOpenView* view = nullptr;
    RecordingQuickOpenDelegate delegate;
};

TEST(QuickOpenScore, NameStemPrefixSubstringAndPathScoresAddUpPerToken)
{
    const std::tuple<const char*, QStringList, std::optional<int>> cases[] = {
        {"/p/src/main.c", {QStringLiteral("main")}, 1000},
        {"/p/src/main.c", {QStringLiteral("main.c")}, 1000},
        {"/p/src/mainwindow.c", {QStringLiteral("main")}, 700},
        {"/p/src/domain.c", {QStringLiteral("main")}, 400},
        {"/p/main/util.c", {QStringLiteral("main")}, 100},
        {"/p/src/mian.c", {QStringLiteral("main")}, std::nullopt},
        {"/p/view/main.c", {QStringLiteral("main"), QStringLiteral("view")}, 1100},
        {"/p/src/main.c", {QStringLiteral("main"), QStringLiteral("view")}, std::nullopt},
        {"/p/Src/README.md", {QStringLiteral("readme")}, 1000},
        {"/p/.bashrc", {QStringLiteral(".bashrc")}, 1000},
        {"/p/.bashrc", {QStringLiteral("bashrc")}, 400},
        {"/p/src/main.c", {}, 0},
    };
    for (const auto& [path, tokens, expected] : cases)
        EXPECT_EQ(QuickOpenView::matchScore(file(path), tokens), expected)
            << path << " " << tokens.join(QLatin1Char('|')).toStdString();
}

TEST(QuickOpenScore, RanksByScoreThenNameLengthThenPathLengthThenPathOrder)
{
    const QUrl a = file("/p/b/x.c");
    const QUrl longerPath = file("/p/bb/x.c");
    const QUrl upper = file("/p/B/x.c");
    EXPECT_TRUE(QuickOpenView::ranksBefore(longerPath, 1000, a, 700));
    EXPECT_TRUE(QuickOpenView::ranksBefore(a, 0, file("/p/b/xy.c"), 0));
    EXPECT_TRUE(QuickOpenView::ranksBefore(a, 0, longerPath, 0));
    // Equal lengths: plain, case-sensitive path order ("B" before "b").
    EXPECT_TRUE(QuickOpenView::ranksBefore(upper, 0, a, 0));
    EXPECT_FALSE(QuickOpenView::ranksBefore(a, 0, upper, 0));
    EXPECT_FALSE(QuickOpenView::ranksBefore(a, 0, a, 0));
}

TEST_F(QuickOpenViewTest, TypingFiltersAndRanksTheFilesWhileTheQueryFieldKeepsTheKeys)
{
    showWith({file("/p/src/domain.c"), file("/p/src/Main.c"), file("/p/main/util.c"), file("/p/lib/main.c"),
        file("/p/src/mainwindow.c"), file("/p/src/mian.c")});
    // At first every file, in path order, the first selected.
    EXPECT_EQ(paths(view->filtered()),
        paths(QStringList {"/p/lib/main.c", "/p/main/util.c", "/p/src/domain.c", "/p/src/Main.c",
            "/p/src/mainwindow.c", "/p/src/mian.c"}));
    EXPECT_EQ(view->selectedRow(), 0);

    query(QStringLiteral("MAIN"));
    EXPECT_EQ(paths(view->filtered()),
        paths(QStringList {
            "/p/lib/main.c", "/p/src/Main.c", "/p/src/mainwindow.c", "/p/src/domain.c", "/p/main/util.c"}));
    EXPECT_EQ(field()->string(), QStringLiteral("MAIN"));

    query(QStringLiteral("main src"));
    EXPECT_EQ(paths(view->filtered()),
        paths(QStringList {"/p/src/Main.c", "/p/src/mainwindow.c", "/p/src/domain.c"}));

    // Spaces alone: every file at score 0, by name length, path length, path.
    query(QStringLiteral(" "));
    EXPECT_EQ(paths(view->filtered()),
        paths(QStringList {"/p/lib/main.c", "/p/src/Main.c", "/p/src/mian.c", "/p/main/util.c",
            "/p/src/domain.c", "/p/src/mainwindow.c"}));

    query(QStringLiteral("nothing"));
    EXPECT_TRUE(view->filtered().isEmpty());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(delegate.opened.isEmpty());
}

TEST_F(QuickOpenViewTest, ShowClearsTheQueryAndAHiddenPanelDoesNotFilterItsEdits)
{
    showWith({file("/p/a.c"), file("/p/b.c")});
    query(QStringLiteral("b"));
    EXPECT_EQ(view->filtered().size(), 1);

    view->hide();
    field()->setString(QStringLiteral("a"));
    QCoreApplication::processEvents();
    EXPECT_EQ(paths(view->filtered()), paths(QStringList {"/p/b.c"}));
    // The file index refreshes the list, shown or not.
    view->setFiles({file("/p/a.c"), file("/p/ab.c"), file("/p/c.c")});
    view->filterFiles();
    EXPECT_EQ(paths(view->filtered()), paths(QStringList {"/p/a.c", "/p/ab.c"}));

    showWith({file("/p/z.c"), file("/p/y.c")});
    EXPECT_EQ(field()->string(), QString());
    EXPECT_EQ(paths(view->filtered()), paths(QStringList {"/p/y.c", "/p/z.c"}));
    EXPECT_EQ(view->selectedRow(), 0);
}

TEST_F(QuickOpenViewTest, FilteringFollowsTheFieldToANewStorageAfterItsFileIsClosed)
{
    // Answers any question of the pane at once with its first button (the
    // query typed is unsaved text of the field: closing it asks first), so
    // no dialog blocks the test.
    class NoDialogs : public PaneDialogs
    {
    public:
        int askAlert(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
        std::optional<QUrl> askSaveURL(QWidget*, const QString&, const QUrl&) override
        {
            return std::nullopt;
        }
    };
    view->queryEditor->setDialogs(std::make_shared<NoDialogs>());
    showWith({file("/p/a.c"), file("/p/b.c")});
    field()->setString(QStringLiteral("a"));
    const TextStorage* before = field()->textStorage();
    // The close-file key binding works in the field as in any pane.
    QTest::keyClick(field(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_NE(field()->textStorage(), before);
    query(QStringLiteral("b"));
    EXPECT_EQ(paths(view->filtered()), paths(QStringList {"/p/b.c"}));
}

TEST_F(QuickOpenViewTest, ArrowsMoveWithoutWrappingAndReturnOrAClickOpens)
{
    const QList<QUrl> urls {file("/p/a.c"), file("/p/b.c"), file("/p/c.c")};
    showWith(urls);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(view->selectedRow(), 2);
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(view->selectedRow(), 1);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(delegate.opened, (QList<QUrl> {urls[1]}));

    // Without a selection Up selects the first row and Return opens it.
    view->listView->clearSelection();
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(view->selectedRow(), 0);
    view->listView->clearSelection();
    QTest::keyClick(field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(delegate.opened.last(), urls[0]);

    const QRect third = view->listView->visualRect(view->listView->model()->index(2, 0));
    QTest::mouseClick(view->listView->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(delegate.opened.last(), urls[2]);

    // Modified keys are the field's own; Escape asks to close.
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(delegate.opened.size(), 3);
    EXPECT_EQ(delegate.hides, 0);
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_EQ(delegate.hides, 1);
}

TEST_F(QuickOpenViewTest, TheListIsAsHighAsItsRowsUpTo248Points)
{
    const auto urls = [](int count) {
        QList<QUrl> result;
        for (int i = 0; i < count; ++i)
            result.append(QUrl::fromLocalFile(QStringLiteral("/p/f%1.c").arg(i, 2, 10, QLatin1Char('0'))));
        return result;
    };
    const std::pair<int, int> cases[] = {{0, 24}, {1, 24}, {3, 72}, {10, 240}, {11, 248}, {500, 248}};
    for (const auto& [count, height] : cases) {
        SCOPED_TRACE(count);
        showWith(urls(count));
        EXPECT_EQ(view->listView->height(), height);
        // 12-point insets and 8 points between the query row and the list.
        EXPECT_EQ(view->height(), 12 + view->queryEditor->height() + 8 + height + 12);
    }
    // Choosing from an empty list does nothing.
    showWith({});
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_TRUE(delegate.opened.isEmpty());
    EXPECT_EQ(view->selectedRow(), std::nullopt);
}

TEST_F(QuickOpenViewTest, TheQueryFieldsCaretStepsOverEmojiJoinedByZeroWidthJoiners)
{
    // "A", a family joined by zero-width joiners, "B", a rainbow flag, "C":
    // characters end at 1, 9, 10, 16 and 17. Left, Right and Backspace run
    // the field's commands; Shift+Right is the text view's own.
    const QString sample
        = QStringLiteral("A\U0001F468\u200D\U0001F469\u200D\U0001F467B\U0001F3F3\uFE0F\u200D\U0001F308C");
    showWith({file("/p/a.c")});
    field()->setString(sample);
    field()->setSelectedRange({0, 0});
    for (const qsizetype end : {1, 9, 10, 16, 17}) {
        QTest::keyClick(field(), Qt::Key_Right);
        EXPECT_EQ(field()->selectedRange(), (TextRange {end, 0}));
    }
    for (const qsizetype end : {16, 10, 9, 1, 0}) {
        QTest::keyClick(field(), Qt::Key_Left);
        EXPECT_EQ(field()->selectedRange(), (TextRange {end, 0}));
    }
    QTest::keyClick(field(), Qt::Key_Right);
    QTest::keyClick(field(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(field()->selectedRange(), (TextRange {1, 8}));
    field()->setSelectedRange({16, 0});
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(field()->string(), QStringLiteral("A\U0001F468\u200D\U0001F469\u200D\U0001F467BC"));
    QTest::keyClick(field(), Qt::Key_Left);
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(field()->string(), QStringLiteral("ABC"));
}

} // namespace

// The list read at once (QuickOpenFiles) matches, scores and ranks every
// file as QuickOpenEntry reads one, on names whose lower-cased forms or
// lengths in characters differ from their units: accents precomposed and
// combining, letters that lower-case to more units or out of ASCII's
// reach, surrogate pairs with case, emoji joined and flags, bytes that are
// not UTF-8, dots in odd places and letter case alone.
TEST_F(QuickOpenViewTest, TheListReadAtOnceRanksAndShowsEveryFileAsOneFileReadAlone)
{
    const QStringList names {
        QStringLiteral("Café.txt"),
        QStringLiteral("Cafe\u0301.txt"),
        QStringLiteral("cafe.txt"),
        QStringLiteral("CAFE.TXT"),
        QStringLiteral("\u0130stanbul.md"), // İ lower-cases to i and a combining dot
        QStringLiteral("STRASSE.c"),
        QStringLiteral("Stra\u00DFe.c"),
        QStringLiteral("\u1E9Eigma.c"), // capital sharp s
        QStringLiteral("\u03A3\u039F\u03A3.txt"), // ΣΟΣ
        QStringLiteral("\u212Aelvin.c"), // the Kelvin sign lower-cases to k
        QStringLiteral("kelvin.c"),
        QStringLiteral("\U00010400.txt"), // Deseret capital: a surrogate pair with a small one
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467.txt"),
        QStringLiteral("\U0001F1EB\U0001F1F7 notes.md"),
        QStringLiteral("\U0001F642.c"),
        QStringLiteral("\uFFFD.c"),
        QStringLiteral(".bashrc"),
        QStringLiteral("archive.tar.gz"),
        QStringLiteral("trailing."),
        QStringLiteral("Makefile"),
        QStringLiteral("makefile"),
        QStringLiteral("tab\tand\r\nbreak.c"),
    };
    QList<QUrl> urls;
    for (const QString& folder :
        {QStringLiteral("/p/Äb"), QStringLiteral("/p/ab"), QStringLiteral("/p/a\u0308b")})
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
    // A name that is not UTF-8: its byte travels as a lone surrogate.
    urls.append(QUrl::fromLocalFile(QStringLiteral("/p/ab/x") + QChar(0xDCE9) + QStringLiteral(".c")));
    std::sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    const std::shared_ptr<const QuickOpenFiles> files = QuickOpenFiles::prepare(urls);
    showWith(urls);

    const QStringList queries {
        QStringLiteral("CAFE"),
        QStringLiteral("café"),
        QStringLiteral("e\u0301"),
        QStringLiteral("i\u0307"),
        QStringLiteral("\u0130"),
        QStringLiteral("strasse"),
        QStringLiteral("\u00DF"),
        QStringLiteral("\u03C3\u03BF\u03C3"),
        QStringLiteral("\u03C3"),
        QStringLiteral("kelvin"),
        QStringLiteral("\U00010428"),
        QStringLiteral("\U00010400"),
        QStringLiteral("\u200D"),
        QStringLiteral("\U0001F642"),
        QStringLiteral("\U0001F1EB"),
        QStringLiteral("notes \U0001F1F7"),
        QStringLiteral("\uFFFD"),
        QStringLiteral("bashrc"),
        QStringLiteral(".tar"),
        QStringLiteral("archive.tar"),
        QStringLiteral("trailing"),
        QStringLiteral("MAKEFILE"),
        QStringLiteral("\u00E4b"),
        QStringLiteral("a\u0308b ab"),
        QStringLiteral("\t"),
        QStringLiteral("c"),
        QStringLiteral(" "),
    };
    for (const QString& text : queries) {
        const QStringList tokens = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::vector<std::pair<QUrl, int>> plain;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            const std::optional<int> score = QuickOpenView::matchScore(urls[i], tokens);
            EXPECT_EQ(files->score(i, tokens), score) << text.toStdString() << " " << paths({urls[i]});
            if (score)
                plain.emplace_back(urls[i], *score);
        }
        std::stable_sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) {
            return QuickOpenView::ranksBefore(a.first, a.second, b.first, b.second);
        });
        QList<QUrl> expected;
        for (const auto& [url, score] : plain)
            expected.append(url);
        // Set whole: typed keys would split a surrogate pair.
        field()->setString(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(paths(view->filtered()), paths(expected)) << text.toStdString();
        for (int row = 0; row < int(expected.size()); ++row)
            EXPECT_EQ(
                view->listView->model()->index(row, 0).data().toString(), QuickOpenEntry(expected[row]).path);
    }
}

// A list long enough to be read in slices on several threads ranks as the
// files read one at a time: each record finds its own slice's paths.
TEST(QuickOpenScore, ALongListReadInSlicesRanksAsEachFileReadAlone)
{
    QList<QUrl> urls;
    for (int i = 0; i < 17000; ++i) {
        const QString folder = i % 7 == 0 ? QStringLiteral("/p/Ünïcode%1").arg(i % 13)
                                          : QStringLiteral("/p/Src%1").arg(i % 13);
        urls.append(QUrl::fromLocalFile(folder + QStringLiteral("/File%1.c").arg(i)));
    }
    std::sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    const std::shared_ptr<const QuickOpenFiles> files = QuickOpenFiles::prepare(urls);
    for (const QString& query :
        {QStringLiteral("file2999"), QStringLiteral("ünï 12"), QStringLiteral("src1 7.c")}) {
        const QStringList tokens = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::vector<std::pair<qsizetype, int>> plain;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            if (const std::optional<int> score = QuickOpenView::matchScore(urls[i], tokens))
                plain.emplace_back(i, *score);
        }
        std::stable_sort(plain.begin(), plain.end(), [&](const auto& a, const auto& b) {
            return QuickOpenView::ranksBefore(urls[a.first], a.second, urls[b.first], b.second);
        });
        std::vector<qsizetype> expected;
        for (const auto& [index, score] : plain)
            expected.push_back(index);
        EXPECT_FALSE(expected.empty()) << query.toStdString();
        EXPECT_EQ(files->ranked(tokens), expected) << query.toStdString();
        // Ordered only in part: the best rows as the full ranking has them,
        // as many rows as matches, and the full ranking once the rest is
        // ordered; ranked again into the same buffers, narrowed or not.
        QuickOpenFiles::Ranking ranking;
        for (const size_t ordered :
            {size_t(0), size_t(1), size_t(64), expected.size() - 1, expected.size(), expected.size() + 1}) {
            for (const bool narrowing : {false, true}) {
                SCOPED_TRACE(query.toStdString() + " ordering " + std::to_string(ordered)
                    + (narrowing ? " narrowing" : ""));
                files->rank(tokens, narrowing, ordered, ranking);
                const size_t prefix = std::min(ordered, expected.size());
                ASSERT_EQ(ranking.orderedRows(), prefix);
                ASSERT_EQ(ranking.size(), expected.size());
                for (size_t row = 0; row < prefix; ++row)
                    ASSERT_EQ(files->fileAt(ranking, row), expected[row]) << row;
                EXPECT_EQ(ranking.orderedRows(), prefix);
                files->finishOrdering(ranking);
                EXPECT_TRUE(ranking.isOrdered());
                std::vector<qsizetype> rows;
                for (size_t row = 0; row < ranking.size(); ++row)
                    rows.push_back(files->fileAt(ranking, row));
                EXPECT_EQ(rows, expected);
            }
        }
    }
}

namespace
{

// The rows as the plain filter makes them: every file of `files` scored
// alone, the matches ranked with a stable sort.
QList<QUrl> plainlyRanked(const QList<QUrl>& files, const QString& query)
{
    const QString lower = query.toLower();
    if (lower.isEmpty())
        return files;
    const QStringList tokens = lower.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<std::pair<QUrl, int>> matches;
    for (const QUrl& url : files) {
        if (const std::optional<int> score = QuickOpenView::matchScore(url, tokens))
            matches.emplace_back(url, *score);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
        return QuickOpenView::ranksBefore(a.first, a.second, b.first, b.second);
    });
    QList<QUrl> ranked;
    for (const auto& match : matches)
        ranked.append(match.first);
    return ranked;
}

// Files whose names share pieces, so that each key of a query keeps some
// and drops others: case alike and not, names that are not ASCII, equal
// ranks settled by the path alone, and one file listed twice.
QList<QUrl> overlappingFiles(const QString& folder = QStringLiteral("/p"))
{
    const QStringList tops {QStringLiteral("drivers/net/phy"), QStringLiteral("drivers/Net"),
        QStringLiteral("lib/de"), QStringLiteral("ünï/phy")};
    const QStringList names {QStringLiteral("phy_device.c"), QStringLiteral("PHY.h"),
        QStringLiteral("phylink.c"), QStringLiteral("de_phy.c"), QStringLiteral("mdio.c"),
        QStringLiteral("phy-dé.c"), QStringLiteral("hy.c"), QStringLiteral("pdy.c"),
        QStringLiteral("Makefile"), QStringLiteral("phyde.c")};
    QList<QUrl> urls;
    for (const QString& top : tops)
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + top + QLatin1Char('/') + name));
    urls.append(urls.front());
    return urls;
}

} // namespace

// Where a query narrows the last one only the last rows are tried again;
// each step here must list what a filter over every file lists: the query
// extended, shortened, edited in the middle (narrowing it or not), tokens
// added, swapped and joined, and files added while the user types.
TEST_F(QuickOpenViewTest, FilteringWithinTheLastRowsListsWhatAFilterOfEveryFileLists)
{
    const QList<QUrl> first = overlappingFiles();
    QList<QUrl> more = first;
    more.append(overlappingFiles(QStringLiteral("/q")));
    more.append(file("/q/phy_dev.c"));
    // A step is a query set whole, or new files handed over as the file
    // index hands them (a query of nullptr).
    const std::vector<std::pair<const char*, QStringList>> sequences {
        {"extended", {"p", "ph", "phy", "phy_", "phy_d", "phy_de"}},
        {"shortened", {"phy_de", "phy_d", "phy", "p", ""}},
        {"edited in the middle", {"py", "phy", "hy", "phy", "phdy", "pdy", "phy"}},
        {"tokens", {"phy", "phy de", "de phy", "phyde", "de", "phy  de ", " ", "Net phy"}},
        {"case and accents", {"PH", "phy-D", "phy-dé", "ünï", "ünï phy", "ü"}},
    };
    for (const auto& [name, queries] : sequences) {
        SCOPED_TRACE(name);
        showWith(first);
        for (const QString& text : queries) {
            field()->setString(text);
            QCoreApplication::processEvents();
            EXPECT_EQ(paths(view->filtered()), paths(plainlyRanked(view->files(), text)))
                << text.toStdString();
        }
    }
    // New files arrive between two keys that narrow the query.
    showWith(first);
    query(QStringLiteral("phy_d"));
    view->setFiles(more);
    view->filterFiles();
    EXPECT_EQ(paths(view->filtered()), paths(plainlyRanked(more, QStringLiteral("phy_d"))));
    QTest::keyClicks(field(), QStringLiteral("ev"));
    QCoreApplication::processEvents();
    EXPECT_EQ(paths(view->filtered()), paths(plainlyRanked(more, QStringLiteral("phy_dev"))));
    // And fewer, with the rows of the longer list in hand.
    view->setFiles(first);
    view->filterFiles();
    QTest::keyClick(field(), Qt::Key_I);
    QCoreApplication::processEvents();
    EXPECT_EQ(paths(view->filtered()), paths(plainlyRanked(first, QStringLiteral("phy_devi"))));
}

namespace
{

// The rows of a run of queries over `urls`, ranked into the same buffers,
// against the plain ranking at every key.
void rankKeyByKey(const QList<QUrl>& urls)
{
    const std::shared_ptr<const QuickOpenFiles> files = QuickOpenFiles::prepare(urls);
    const QStringList queries {QStringLiteral("p"), QStringLiteral("ph"), QStringLiteral("phy"),
        QStringLiteral("phy ."), QStringLiteral("phy .c"), QStringLiteral("phy"), QStringLiteral("h"),
        QStringLiteral("hy"), QStringLiteral("de phy"), QStringLiteral("phy de"), QStringLiteral(" "),
        QStringLiteral("b"), QStringLiteral("b c"), QStringLiteral("B/"), QStringLiteral("dé"),
        QStringLiteral("phy-dé"), QStringLiteral("makefile"), QStringLiteral("nothing"), QStringLiteral("e"),
        QStringLiteral("ann/src"), QStringLiteral("linux/"), QStringLiteral("linux/b"),
        QStringLiteral("x/bb"), QStringLiteral("/"), QStringLiteral("linux/a/lib"), QStringLiteral("n/s x/c"),
        QStringLiteral("ux/c/d")};
    for (const size_t best : {size_t(1), size_t(3), QuickOpenView::kFirstOrderedRows}) {
        for (const bool readPast : {false, true}) {
            SCOPED_TRACE(std::to_string(best) + (readPast ? " reading past the best" : ""));
            QuickOpenFiles::Ranking ranking;
            std::optional<QStringList> last;
            for (const QString& text : queries) {
                const QStringList tokens = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                const bool narrowing = last && QuickOpenFiles::narrows(*last, tokens);
                files->rank(tokens, narrowing, best, ranking);
                last = tokens;
                const QList<QUrl> plain = plainlyRanked(urls, text);
                ASSERT_EQ(ranking.size(), size_t(plain.size())) << text.toStdString();
                const size_t first = std::min(best, ranking.size());
                for (size_t row = 0; row < first; ++row)
                    ASSERT_EQ(files->urls[files->fileAt(ranking, row)], plain[qsizetype(row)])
                        << text.toStdString() << " row " << row;
                if (!readPast)
                    continue;
                for (size_t row = 0; row < ranking.size(); ++row)
                    ASSERT_EQ(files->urls[files->fileAt(ranking, row)], plain[qsizetype(row)])
                        << text.toStdString() << " row " << row;
            }
        }
    }
}

} // namespace

// Each key ranks into the buffers of the last one, with only the best rows
// put in order at first: at every step of a run of keys, whether it narrows
// the last query or not and whether rows past the best were read before,
// the rows agree with the plain ranking of every file. Awkward queries:
// many ties settled by lengths or by the path alone, a file listed twice,
// tokens in any order, spaces alone, case and accents; and in a list whose
// paths share a long start (the project's folder), tokens within it, across
// its end and just past it.
TEST(QuickOpenScore, RankingInKeptBuffersAgreesWithThePlainRankingAtEveryKey)
{
    for (const char* root : {"", "/home/Ann/src/linux"}) {
        SCOPED_TRACE(root);
        QList<QUrl> urls;
        for (const char* folder : {"/a", "/b", "/Bb", "/c"})
            urls.append(overlappingFiles(QString::fromLatin1(root) + QString::fromLatin1(folder)));
        std::sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
        rankKeyByKey(urls);
    }
}

// A filter puts only the best rows in order; the rest are ordered when a
// row past them is read. Every row read, in the order a user meets them
// (the first screen, then scrolling to the end, or the arrow keys past
// the ordered rows), is the plain ranking's, and a row once read keeps
// its file.
TEST_F(QuickOpenViewTest, RowsPastTheFirstOrderedOnesAreThePlainRankingsWhenRead)
{
    QList<QUrl> files;
    for (const char* folder : {"/a", "/b", "/c", "/d", "/e", "/f"})
        files.append(overlappingFiles(QString::fromLatin1(folder)));
    const auto shownRow
        = [&](int row) { return view->listView->model()->index(row, 0).data().toString().toStdString(); };
    const auto shown = [&](const QList<QUrl>& urls, qsizetype row) {
        return QuickOpenFiles::shownPath(urls[row]).toStdString();
    };
    // Queries matching more files than are first ordered, each narrowing
    // the last (so ranked among rows left unordered), then widened.
    const QStringList queries {QStringLiteral("p"), QStringLiteral("ph"), QStringLiteral("phy"),
        QStringLiteral("phy ."), QStringLiteral("c"), QStringLiteral("h")};
    showWith(files);
    for (const QString& text : queries) {
        SCOPED_TRACE(text.toStdString());
        field()->setString(text);
        QCoreApplication::processEvents();
        const QList<QUrl> plain = plainlyRanked(files, text);
        ASSERT_GT(size_t(plain.size()), QuickOpenView::kFirstOrderedRows + 20);
        ASSERT_EQ(view->listView->model()->rowCount(), plain.size());
        // The first screen as painted, then the list scrolled to its end.
        QTest::qWait(1);
        for (int row = 0; row < int(QuickOpenView::kFirstOrderedRows); ++row)
            ASSERT_EQ(shownRow(row), shown(plain, row)) << row;
        view->listView->scrollToBottom();
        QTest::qWait(1);
        for (int row = 0; row < plain.size(); ++row)
            ASSERT_EQ(shownRow(row), shown(plain, row)) << row;
    }
    // The arrows past the ordered rows, with no row read before: Return
    // opens the plain ranking's file there.
    const QList<QUrl> plain = plainlyRanked(files, QStringLiteral("de"));
    field()->setString(QStringLiteral("de"));
    QCoreApplication::processEvents();
    const int target = int(QuickOpenView::kFirstOrderedRows) + 5;
    ASSERT_GT(plain.size(), target);
    for (int step = 0; step < target; ++step)
        QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(view->selectedRow(), target);
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_EQ(delegate.opened.size(), 1);
    EXPECT_EQ(delegate.opened.front(), plain[target]);
    EXPECT_EQ(paths(view->filtered()), paths(plain));
}

// Keys typed faster than the list follows: the edits of one turn share one
// filter, and every list the panel paints is the ranking of the query as
// the field then shows it: never an older key's list after a newer one's.
TEST_F(QuickOpenViewTest, EveryListPaintedIsTheRankingOfTheQueryTheFieldShows)
{
    struct Painted {
        QString query;
        QList<QUrl> rows;
    };
    std::vector<Painted> painted;
    int filters = 0;
    class PaintRecorder : public QObject
    {
    public:
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } recorder;
    recorder.onPaint = [&] {
        if (painted.empty() || painted.back().query != field()->string()
            || painted.back().rows != view->filtered())
            painted.push_back({field()->string(), view->filtered()});
    };
    const QList<QUrl> files = overlappingFiles();
    showWith(files);
    view->listView->viewport()->installEventFilter(&recorder);
    QObject::connect(view->listView->model(), &QAbstractItemModel::modelReset, [&] { ++filters; });
    const auto settle = [&] {
        // Until the list shows the field's query and has been painted.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !painted.empty() && painted.back().query == field()->string()
                && painted.back().rows == plainlyRanked(files, field()->string());
        }));
    };

    // Three keys in one turn of the event loop: one filter, of "phy".
    QTest::keyClicks(field(), QStringLiteral("phy"));
    EXPECT_EQ(filters, 0);
    settle();
    EXPECT_EQ(filters, 1);
    // Then keys one turn apart, a key that widens the query again, and
    // keys typed in the middle.
    for (const char* keys : {"_", "d", "e"}) {
        QTest::keyClicks(field(), QString::fromLatin1(keys));
        settle();
    }
    QTest::keyClick(field(), Qt::Key_Backspace);
    QTest::keyClick(field(), Qt::Key_Backspace);
    settle();
    field()->setSelectedRange({1, 0});
    QTest::keyClicks(field(), QStringLiteral("x"));
    settle();
    QTest::keyClick(field(), Qt::Key_Backspace);
    QTest::keyClicks(field(), QStringLiteral(" d"));
    settle();
    EXPECT_EQ(filters, 7);
    for (const Painted& list : painted)
        EXPECT_EQ(paths(list.rows), paths(plainlyRanked(files, list.query))) << list.query.toStdString();
}

// The panel's shadow is drawn beneath it and follows it, and a key that
// changes the list redraws the field and the rows alone: not the rest of
// the panel, its shadow or what lies around it.
TEST_F(QuickOpenViewTest, KeysRepaintThePanelAloneOverItsShadow)
{
    class PaintCounter : public QWidget
    {
    public:
        using QWidget::QWidget;
        QRegion painted;

    protected:
        void paintEvent(QPaintEvent* event) override
        {
            painted += event->region();
            QPainter(this).fillRect(rect(), Qt::white);
        }
    };
    // Beneath the panel, as the editors are beneath it in a window.
    auto* beneath = new PaintCounter(&window);
    beneath->setGeometry(window.rect());
    beneath->show();
    view->raise();
    view->move(100, 40);
    showWith(overlappingFiles());
    QTest::qWait(50);
    const auto pixelBelow = [&](int distance) {
        return window.grab().toImage().pixelColor(
            view->geometry().center().x(), view->geometry().bottom() + distance);
    };
    const QColor shadowed = pixelBelow(4);
    EXPECT_LT(shadowed.lightness(), 250);
    EXPECT_LT(pixelBelow(2).lightness(), pixelBelow(12).lightness());
    EXPECT_EQ(pixelBelow(40), QColor(Qt::white));

    // The panel's own paints, in the window's coordinates.
    class PanelPaints : public QObject
    {
    public:
        QRegion painted;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                const auto* panel = static_cast<QWidget*>(watched);
                painted += static_cast<QPaintEvent*>(event)->region().translated(panel->pos());
            }
            return false;
        }
    } panelPaints;
    view->installEventFilter(&panelPaints);
    beneath->painted = QRegion();
    // Keys that keep more rows than the list shows: the panel keeps its size.
    for (const char* keys : {"p", "h", "y"}) {
        QTest::keyClicks(field(), QString::fromLatin1(keys));
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    // At most what lies under the field and the rows, which were redrawn.
    const QRect fieldArea(view->queryEditor->mapTo(&window, QPoint()), view->queryEditor->size());
    const QRect rowsArea(view->listView->mapTo(&window, QPoint()), view->listView->size());
    const QRegion elsewhere
        = (beneath->painted + panelPaints.painted).subtracted(fieldArea).subtracted(rowsArea);
    EXPECT_TRUE(elsewhere.isEmpty()) << elsewhere.boundingRect().x() << "," << elsewhere.boundingRect().y()
                                     << " " << elsewhere.boundingRect().width() << "x"
                                     << elsewhere.boundingRect().height();
    EXPECT_FALSE(panelPaints.painted.isEmpty());
    view->removeEventFilter(&panelPaints);
    EXPECT_EQ(paths(view->filtered()), paths(plainlyRanked(view->files(), QStringLiteral("phy"))));

    // The shadow moves and hides with the panel.
    view->move(100, 10);
    EXPECT_LT(pixelBelow(4).lightness(), 250);
    view->hide();
    EXPECT_EQ(
        window.grab().toImage().pixelColor(view->geometry().center().x(), view->geometry().bottom() + 4),
        QColor(Qt::white));
}

namespace
{

// What the GUI thread allocates while counting: the sanitizers' allocator
// calls a hook for each block (the test build has one; a build without
// skips the tests that count).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*)(const volatile void*, size_t), void (*)(const volatile void*)) __attribute__((weak));
std::atomic<bool> countingAllocations {false};
std::atomic<size_t> allocatedBytes {0};
pthread_t countedThread;
void countAllocation(const volatile void*, size_t size)
{
    if (countingAllocations.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), countedThread))
        allocatedBytes.fetch_add(size, std::memory_order_relaxed);
}
void ignoreFree(const volatile void*)
{
}
bool canCountAllocations()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks
        && __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
    return installed;
}

// `count` files in folders of a hundred, every third a phy_device file;
// with `digits`, their numbers are as long whatever the count.
QList<QUrl> kernelLikeFiles(int count, int digits = 0)
{
    QList<QUrl> urls;
    const char* const names[] = {"phy_device%1.c", "phylink%1.c", "mdio%1.h"};
    const QChar zero(QLatin1Char('0'));
    for (int i = 0; i < count; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/p/drivers/net%1/").arg(i / 100, digits, 10, zero)
            + QString::fromLatin1(names[i % 3]).arg(i, digits, 10, zero)));
    return urls;
}

} // namespace

// A key costs the GUI thread the same allocations whatever the number of
// files: the ranking's buffers are kept from key to key and the list lays
// out only the rows it shows. Keys that rank every file (the first, one
// that widens the query), narrow it, add a token, and the bytes each
// allocates, from the key to the painted list, with 1,000 and 30,000 files.
TEST_F(QuickOpenViewTest, AKeyAllocatesNoMoreForThirtyTimesTheFiles)
{
    if (!canCountAllocations())
        GTEST_SKIP() << "no allocator hooks in this build";
    countedThread = pthread_self();
    const std::vector<std::pair<QString, int>> keys {{QStringLiteral("p"), 0}, {QStringLiteral("h"), 0},
        {QStringLiteral("y"), 0}, {QString(), Qt::Key_Backspace}, {QStringLiteral("y"), 0},
        {QStringLiteral(" "), 0}, {QStringLiteral("c"), 0}, {QStringLiteral("_"), 0}};
    // The fewest bytes of each key in three runs: a timer of the event
    // loop that fires during a key (the caret's) is not the key's.
    const auto bytesPerKey = [&](int fileCount) {
        // Paths as long for either count: rows of longer paths take more
        // to lay out and draw.
        const QList<QUrl> files = kernelLikeFiles(fileCount, 5);
        std::vector<size_t> fewest(keys.size(), SIZE_MAX);
        for (int run = 0; run < 3; ++run) {
            showWith(files);
            window.repaint();
            for (size_t key = 0; key < keys.size(); ++key) {
                allocatedBytes = 0;
                countingAllocations = true;
                if (keys[key].second)
                    QTest::keyClick(field(), Qt::Key(keys[key].second));
                else
                    QTest::keyClicks(field(), keys[key].first);
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                window.repaint();
                countingAllocations = false;
                fewest[key] = std::min<size_t>(fewest[key], allocatedBytes);
            }
            EXPECT_EQ(paths(view->filtered()), paths(plainlyRanked(view->files(), QStringLiteral("phy c_"))));
        }
        return fewest;
    };
    // Once first: what a process allocates once (fonts, caches) is not a key's.
    bytesPerKey(1000);
    const std::vector<size_t> few = bytesPerKey(1000);
    const std::vector<size_t> many = bytesPerKey(30000);
    for (size_t key = 0; key < keys.size(); ++key) {
        SCOPED_TRACE("key " + std::to_string(key + 1));
        // Less than two bytes for each file added (the rest is the event
        // loop's and the painter's own, which vary by some kilobytes): a
        // buffer of the files, or of the rows, takes four or more.
        EXPECT_LT(many[key], few[key] + 2 * 29000) << few[key] << " bytes with 1,000 files";
    }
}

// A run of keys that changes the list's height, and so the panel's size,
// each painted: the shadow follows every size and blurs nothing.
TEST_F(QuickOpenViewTest, KeysThatChangeTheListsHeightBlurNoShadow)
{
    view->move(100, 40);
    showWith(kernelLikeFiles(3000));
    window.repaint();
    const int blurs = floatingPanelShadowBlurs();
    QSet<int> heights;
    // The rows of phy_device27 (27, 270..279, 2700..2799: 39), then 5,
    // 1, 5, 39 and 5 again (279, 2790..2799).
    const char* const steps[] = {"phy_device27", "0", "3", nullptr, nullptr, "9"};
    for (const char* keys : steps) {
        if (keys)
            QTest::keyClicks(field(), QString::fromLatin1(keys));
        else
            QTest::keyClick(field(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        window.repaint();
        heights.insert(view->height());
    }
    EXPECT_EQ(heights.size(), 3);
    EXPECT_EQ(floatingPanelShadowBlurs(), blurs);
}

// The shadow drawn from its one blurred patch is, to the pixel, the blur of
// the whole panel: at the smallest size cut from the patch, wide and low,
// narrow and high, and quick open's sizes. Smaller panels are blurred whole.
TEST(FloatingPanelShadow, DrawnFromItsPatchIsTheBlurOfTheWholePanel)
{
    const QSize sizes[] = {{53, 53}, {54, 80}, {460, 80}, {60, 400}, {600, 324}, {40, 30}, {52, 200}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QImage drawn = floatingPanelShadowImage(size);
        const QImage whole = floatingPanelShadowImage(size, true);
        ASSERT_EQ(drawn.size(), size + QSize(36, 36));
        ASSERT_EQ(whole.size(), drawn.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                differing += drawn.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differing, 0);
        // Soft: faint at the image's edge, dark under the panel.
        EXPECT_LT(qAlpha(whole.pixel(0, whole.height() / 2)), 16);
        EXPECT_GT(qAlpha(whole.pixel(whole.width() / 2, whole.height() / 2)), 240);
    }
}
