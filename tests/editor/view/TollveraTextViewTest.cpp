// The text view on its own: typing, moves, selection, wrapping, caret
// rectangles and hit-testing, clipboard, input methods and lazy layout.
#include "editor/view/TollveraTextView.h"
#include "support/TestFonts.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace
{

// What the window shows of the view's viewport once its pending paints
// are done: only what they repainted is new.
QImage shownOnScreen(TollveraTextView& view)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QWidget* viewport = view.viewport();
    QScreen* screen = view.window()->windowHandle()->screen();
    const QPoint at = viewport->mapTo(view.window(), QPoint());
    return screen->grabWindow(view.window()->winId(), at.x(), at.y(), viewport->width(), viewport->height())
        .toImage();
}

// The area a view's viewport repaints, from when it is made.
class RepaintedArea : public QObject
{
public:
    explicit RepaintedArea(QWidget* viewport)
        : viewport(viewport)
    {
        viewport->installEventFilter(this);
    }
    ~RepaintedArea() override { viewport->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            area += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QWidget* viewport;
    QRegion area;
};

// A storage of its own with `from`'s text and colours, for a fresh view.
void copyTextAndColours(const TextStorage& from, TextStorage& to)
{
    to.setText(from.text());
    to.beginBatch();
    for (const TextAttributeRun& run : from.attributeRuns({0, from.length()}))
        if (run.foreground.isValid())
            to.setForegroundColor(run.range, run.foreground);
    to.endBatch();
}

class TextViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(600, 300);
        view.setEditorFont(testsupport::fixedPitchTestFont());
        view.show();
        view.setFocus();
    }

    void show(const QString& text, qsizetype caret = 0)
    {
        storage.setText(text);
        view.setTextStorage(&storage);
        view.setSelectedRange({caret, 0});
    }

    qsizetype caret() const { return view.selectedRange().location; }

    // Lets the view show or hide its scroll bar for the text it shows now,
    // which Qt does at the next turn of the event loop: widths and heights
    // read before that may belong to a viewport without the bar.
    void settle()
    {
        const auto settled = [&] {
            const bool needsBar = view.verticalScrollBar()->maximum() > 0;
            return view.verticalScrollBar()->isVisible() == needsBar;
        };
        ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
        QCoreApplication::processEvents();
    }

    QPoint pointOf(qsizetype location)
    {
        const QRectF rect = *view.cursorRect(location);
        return QPoint(int(rect.left() + 1), int(rect.center().y() - view.scrollY()));
    }

    TextStorage storage;
    TollveraTextView view;
};

TEST_F(TextViewTest, TypingInsertsAtTheCaretAndReplacesTheSelection)
{
    show(QStringLiteral("hello"), 5);
    QTest::keyClicks(&view, QStringLiteral(" you"));
    EXPECT_EQ(storage.text(), QStringLiteral("hello you"));
    EXPECT_EQ(caret(), 9);

    view.setSelectedRange({0, 5});
    QTest::keyClicks(&view, QStringLiteral("bye"));
    EXPECT_EQ(storage.text(), QStringLiteral("bye you"));
    EXPECT_EQ(view.selectedRange(), (TextRange {3, 0}));

    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(storage.text(), QStringLiteral("by you"));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(storage.text(), QStringLiteral("byyou"));
}

TEST_F(TextViewTest, HorizontalMovesStepOverWholeCharactersAndLineBreaks)
{
    // e + combining acute, a surrogate pair, CR LF, a lone CR.
    show(QStringLiteral("e\u0301\U0001F600\r\nx\ry"));
    const qsizetype expected[] = {2, 4, 6, 7, 8, 9, 9};
    for (qsizetype stop : expected) {
        QTest::keyClick(&view, Qt::Key_Right);
        EXPECT_EQ(caret(), stop);
    }
    const qsizetype back[] = {8, 7, 6, 4, 2, 0, 0};
    for (qsizetype stop : back) {
        QTest::keyClick(&view, Qt::Key_Left);
        EXPECT_EQ(caret(), stop);
    }
    // Backspace never leaves half a pair or half a CR LF behind.
    view.setSelectedRange({6, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(storage.text(), QStringLiteral("e\u0301\U0001F600x\ry"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(storage.text(), QStringLiteral("e\u0301x\ry"));
}

TEST_F(TextViewTest, EmojiJoinedByZeroWidthJoinersAreOneCharacterInShortAndLongLines)
{
    // "A", a family of three joined by zero-width joiners, "B", a rainbow
    // flag (white flag, VS16, joiner, rainbow), "C": characters end at 1, 9,
    // 10, 16 and 17.
    const QString sample
        = QStringLiteral("A\U0001F468\u200D\U0001F469\u200D\U0001F467B\U0001F3F3\uFE0F\u200D\U0001F308C");
    const qsizetype ends[] = {1, 9, 10, 16, 17};
    // Alone, and in the middle of a line of 210,000 units.
    for (const qsizetype lead : {qsizetype(0), qsizetype(105'000)}) {
        SCOPED_TRACE(lead);
        show(QString(lead, u'x') + sample + QString(lead, u'y'), lead);
        for (const qsizetype end : ends) {
            QTest::keyClick(&view, Qt::Key_Right);
            EXPECT_EQ(caret(), lead + end);
        }
        for (auto end = std::rbegin(ends) + 1; end != std::rend(ends); ++end) {
            QTest::keyClick(&view, Qt::Key_Left);
            EXPECT_EQ(caret(), lead + *end);
        }
        QTest::keyClick(&view, Qt::Key_Left);
        EXPECT_EQ(caret(), lead);

        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(view.selectedRange(), (TextRange {lead, 9}));
        // A joiner is no word character, yet a word move never stops at one.
        view.setSelectedRange({lead, 0});
        QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(caret(), lead + 9);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(view.selectedRange(), (TextRange {lead + 9, 7}));

        // A click on the family's middle lands at one of its edges.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(lead + 4));
        EXPECT_TRUE(caret() == lead + 1 || caret() == lead + 9) << caret();

        // Typed text goes after the family; Backspace removes the flag whole.
        view.setSelectedRange({lead + 1, 0});
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClicks(&view, QStringLiteral("z"));
        view.setSelectedRange({lead + 17, 0});
        QTest::keyClick(&view, Qt::Key_Backspace);
        EXPECT_EQ(
            storage.text().mid(lead, 12), QStringLiteral("A\U0001F468\u200D\U0001F469\u200D\U0001F467zBC"));
    }
}

TEST_F(TextViewTest, VerticalMovesKeepTheColumnAcrossShortLines)
{
    show(QStringLiteral("abcdefgh\nab\nabcdefgh"), 6);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(caret(), 11); // end of the short line
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(caret(), 18); // back in column 6
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange {11, 7}));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(caret(), storage.length());
}

TEST_F(TextViewTest, HomeEndAndShiftExtension)
{
    show(QStringLiteral("one two\nthree"), 10);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(caret(), 8);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange {8, 5}));
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(caret(), 0);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange {0, 3}));
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(caret(), 3); // a move without shift collapses to the selection's end
}

TEST_F(TextViewTest, HomeAndEndOnSoftWrappedRowsLandOnTheRowsEnds)
{
    struct Case {
        const char* what;
        QString text;
        bool wrapsAtABlank;
    };
    const Case cases[] = {
        {"a long URL", QStringLiteral("https://example.org/") + QString(200, QLatin1Char('a')), false},
        {"a CJK run", QString::fromUtf16(u"\u4E2D\u6587").repeated(100), false},
        {"words", QStringLiteral("word ").repeated(60), true},
    };
    for (const Case& c : cases) {
        show(c.text, 0);
        const qreal firstRow = view.cursorRect(0)->top();
        qsizetype nextRow = 1;
        while (nextRow < c.text.size() && view.cursorRect(nextRow)->top() == firstRow)
            ++nextRow;
        ASSERT_LT(nextRow, c.text.size()) << c.what << " does not wrap";

        QTest::keyClick(&view, Qt::Key_End);
        EXPECT_EQ(caret(), c.wrapsAtABlank ? nextRow - 1 : nextRow) << c.what;
        // The caret shows on the first row, after its last character.
        EXPECT_EQ(view.cursorRect(caret())->top(), firstRow) << c.what;
        EXPECT_GT(view.cursorRect(caret())->left(), view.cursorRect(nextRow - 1)->left() - 0.5) << c.what;
        QTest::keyClick(&view, Qt::Key_End);
        EXPECT_EQ(caret(), c.wrapsAtABlank ? nextRow - 1 : nextRow) << c.what << ", End again";
        QTest::keyClick(&view, Qt::Key_Home);
        EXPECT_EQ(caret(), 0) << c.what;

        // Moving on from the row's end leaves it for the next row.
        QTest::keyClick(&view, Qt::Key_End);
        QTest::keyClick(&view, Qt::Key_Right);
        EXPECT_GT(view.cursorRect(caret())->top(), firstRow) << c.what;
        QTest::keyClick(&view, Qt::Key_Home);
        EXPECT_EQ(caret(), nextRow) << c.what << ", Home on the second row";
    }
}

TEST_F(TextViewTest, PageDownMovesAndScrollsByAScreen)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    show(text);
    QTest::keyClick(&view, Qt::Key_PageDown);
    const int line = view.lineForPosition(caret());
    const int rows = int(view.viewport()->height() / view.defaultLineHeight());
    EXPECT_GE(line, rows - 2);
    EXPECT_LE(line, rows);
    EXPECT_GT(view.scrollY(), 0);
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(caret(), 0);
}

TEST_F(TextViewTest, WrapsAtTheNarrowerOfTheViewAndTheColumnWidth)
{
    view.setColumnWidth(20);
    view.updateContainerSize();
    const qreal columns = *view.columnWidthInPoints();
    EXPECT_DOUBLE_EQ(view.containerWidth(), columns); // the view is wider
    show(QString(50, QLatin1Char('x')));
    // 50 characters in 20 columns: three rows.
    EXPECT_DOUBLE_EQ(view.contentHeight(), 3 * view.defaultLineHeight());

    view.updateContainerSize(columns / 2);
    EXPECT_DOUBLE_EQ(view.containerWidth(), columns / 2);
    view.viewport()->repaint();
    EXPECT_GT(view.contentHeight(), 5 * view.defaultLineHeight());
}

TEST_F(TextViewTest, CaretRectanglesAndHitTestingRoundTrip)
{
    view.setColumnWidth(12);
    view.updateContainerSize();
    show(QStringLiteral("alpha beta gamma delta\r\n\tx\xE9\nlast line\n"));
    for (qsizetype location = 0; location <= storage.length(); ++location) {
        const QChar c = location < storage.length() ? storage.at(location) : QChar();
        const bool insideBreak = location > 0 && storage.at(location - 1) == u'\r' && c == u'\n';
        if (insideBreak)
            continue;
        const QRectF rect = *view.cursorRect(location);
        EXPECT_EQ(rect.width(), 1);
        EXPECT_GE(rect.height(), view.defaultLineHeight());
        const QPointF point(rect.left() + 0.5, rect.center().y() - view.scrollY());
        EXPECT_EQ(view.characterIndexAtPoint(point), location) << "location " << location;
    }
    // Below the last line of a text ending in a line break: the text's end.
    EXPECT_EQ(view.characterIndexAtPoint(QPointF(50, 290)), storage.length());
    // Right of a line's end: before its line break.
    const QRectF first = *view.cursorRect(0);
    EXPECT_EQ(view.characterIndexAtPoint(QPointF(10000, view.cursorRect(25)->center().y())), 27);
    EXPECT_EQ(first.left(), TollveraTextView::lineFragmentPadding);
}

TEST_F(TextViewTest, EmptyTextHasItsCaretAtTheContainerOrigin)
{
    show(QString());
    const QRectF rect = *view.cursorRect(0);
    EXPECT_EQ(rect.topLeft(), QPointF(TollveraTextView::lineFragmentPadding, 0));
    EXPECT_EQ(rect.height(), view.defaultLineHeight());
    EXPECT_EQ(view.characterIndexAtPoint(QPointF(100, 100)), 0);
}

TEST_F(TextViewTest, MouseClickDragAndDoubleClickSelect)
{
    show(QStringLiteral("first_word second\nthird"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(3));
    EXPECT_EQ(view.selectedRange(), (TextRange {3, 0}));

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(2));
    QTest::mouseMove(view.viewport(), pointOf(20));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(20));
    EXPECT_EQ(view.selectedRange(), (TextRange {2, 18}));

    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(5));
    EXPECT_EQ(view.selectedRange(), (TextRange {2, 3}));

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, pointOf(4));
    EXPECT_EQ(view.selectedRange(), (TextRange {0, 10}));
}

TEST_F(TextViewTest, DragBelowTheViewScrollsAndExtends)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("row\n");
    show(text);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(0));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, view.viewport()->height() + 60),
        view.viewport()->mapToGlobal(QPointF(20, view.viewport()->height() + 60)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // The pointer rests below the view: the timer scrolls at its own pace,
    // slower on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.scrollY() > 0; }, 30000));
    EXPECT_EQ(view.selectedRange().location, 0);
    EXPECT_GT(view.selectedRange().length, 4 * 10);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(0));
}

TEST_F(TextViewTest, ClipboardCopyCutPaste)
{
    show(QStringLiteral("copy me"));
    view.setSelectedRange({0, 4});
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy"));
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(storage.text(), QStringLiteral(" me"));
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(storage.text(), QStringLiteral(" mecopy"));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange {0, 7}));
}

TEST_F(TextViewTest, ASelectionMadeHereBecomesThePrimarySelection)
{
    // Where the platform has a primary selection (X11) the test reads it
    // back from the system clipboard; the offscreen platform has none, so
    // the view's hand-over is recorded instead.
    QClipboard* clipboard = QApplication::clipboard();
    const bool systemSelection = clipboard->supportsSelection();
    QStringList published;
    if (!systemSelection)
        view.setPrimarySelectionSink([&](const QString& text) { published.append(text); });
    const auto primary = [&] {
        QCoreApplication::processEvents();
        if (systemSelection)
            return clipboard->text(QClipboard::Selection);
        return published.isEmpty() ? QString() : published.last();
    };
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    ASSERT_TRUE(view.hasFocus());
    show(QStringLiteral("first_word second\nthird"));

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(2));
    QTest::mouseMove(view.viewport(), pointOf(8));
    QTest::mouseMove(view.viewport(), pointOf(14));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(14));
    EXPECT_EQ(primary(), QStringLiteral("rst_word sec"));
    if (!systemSelection) {
        EXPECT_EQ(published.size(), 1) << "the drag is handed over once, at its end";
    }

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, pointOf(20));
    EXPECT_EQ(primary(), QStringLiteral("third"));

    view.setSelectedRange({11, 0});
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(primary(), QStringLiteral("se"));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(primary(), QStringLiteral("first_word second\nthird"));

    // Moving the caret keeps what was selected last, as in any text field;
    // a view without the keyboard takes nothing.
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(primary(), QStringLiteral("first_word second\nthird"));
    view.clearFocus();
    view.setSelectedRange({0, 5});
    EXPECT_EQ(primary(), QStringLiteral("first_word second\nthird"));
}

TEST_F(TextViewTest, InputMethodPreeditShowsWithoutEditingThenCommits)
{
    show(QStringLiteral("ab"), 1);
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_EQ(storage.text(), QStringLiteral("ab")); // pre-edit text is not in the storage
    EXPECT_GT(view.cursorRect(1)->left(), view.cursorRect(0)->left() + 2 * 5);

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4F60"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(storage.text(), QStringLiteral("a\u4F60b"));
    EXPECT_EQ(caret(), 2);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

TEST_F(TextViewTest, OnlyVisibleLinesAreLaidOut)
{
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("int value%1 = %1;\n").arg(i);
    show(text);
    view.viewport()->repaint();
    EXPECT_LT(view.laidOutLineCount(), 100);
    view.setScrollY(view.contentHeight() / 2);
    view.viewport()->repaint();
    EXPECT_LT(view.laidOutLineCount(), 200);
    // Typing far down lays out no more than the lines around it.
    view.setSelectedRange({storage.length() - 3, 0});
    QTest::keyClicks(&view, QStringLiteral("x"));
    view.viewport()->repaint();
    EXPECT_LT(view.laidOutLineCount(), 300);
}

TEST_F(TextViewTest, LongLinesOfALongTextAreEstimatedLaterWithoutMovingWhatIsShown)
{
    // Every tenth line wraps; the text is too long to estimate at once.
    QString text;
    for (int i = 0; i < 60000; ++i)
        text += i % 10 == 9 ? QString(200, QLatin1Char('x')) + u'\n' : QStringLiteral("line %1\n").arg(i);
    show(text);
    const qreal row = view.defaultLineHeight();
    const qreal wrappedTop = view.cursorRect(storage.lineStart(9))->top();
    const qreal wrapped = view.cursorRect(storage.lineStart(10))->top() - wrappedTop;
    ASSERT_GT(wrapped, row);
    ASSERT_TRUE(view.isEstimatingHeights());

    view.setScrollY(view.contentHeight());
    view.viewport()->repaint();
    const int firstShown = view.visibleFragments().front().line;
    const qsizetype atTop = view.characterIndexAtPoint(QPointF(10, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isEstimatingHeights(); }, 30000));
    view.viewport()->repaint();
    EXPECT_DOUBLE_EQ(view.contentHeight(), 54001 * row + 6000 * wrapped);
    EXPECT_EQ(view.visibleFragments().front().line, firstShown);
    EXPECT_EQ(view.characterIndexAtPoint(QPointF(10, 1)), atTop);
    EXPECT_EQ(view.verticalScrollBar()->maximum(),
        int(std::ceil(view.contentHeight())) - view.viewport()->height());
}

TEST_F(TextViewTest, LongLinesEstimatedLaterGetTheHeightsTheyGetAtOnce)
{
    // Lines of every length around where an estimate gains a row, ending in
    // each kind of break: estimated at once in a text short enough, and a
    // slice at a time behind many more lines, they add up to the same.
    const QString breaks[] = {QStringLiteral("\n"), QStringLiteral("\r\n"), QString(QChar(0x2028))};
    QString lines;
    for (int i = 0; i < 15000; ++i) {
        lines += QString(40 + i % 160, QLatin1Char('x')) + breaks[i % 3];
        lines += QStringLiteral("short\n");
    }
    show(lines + QStringLiteral("end"));
    ASSERT_FALSE(view.isEstimatingHeights());
    settle();
    const qreal atOnce = view.contentHeight();
    const qreal width = view.containerWidth();

    show(lines + QStringLiteral("short\n").repeated(30000) + QStringLiteral("end"));
    ASSERT_TRUE(view.isEstimatingHeights());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isEstimatingHeights(); }, 30000));
    settle();
    ASSERT_EQ(view.containerWidth(), width);
    EXPECT_DOUBLE_EQ(view.contentHeight(), atOnce + 30000 * view.defaultLineHeight());
}

TEST_F(TextViewTest, ATextThatNeedsTheScrollBarWrapsOnceAtTheWidthTheBarLeaves)
{
    // Narrower than the wrap column, so the bar's width is the wrap width's.
    view.resize(400, 300);
    settle();
    ASSERT_FALSE(view.verticalScrollBar()->isVisible());
    const qreal wide = view.containerWidth();
    const QString longLine = QString(200, QLatin1Char('x')) + u'\n';

    // Set as a whole new text, and grown past the viewport by typing.
    show(longLine.repeated(500));
    const qreal narrow = view.containerWidth();
    const qreal height = view.contentHeight();
    EXPECT_LT(narrow, wide);
    settle();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.containerWidth(), narrow);
    EXPECT_EQ(view.contentHeight(), height);
    EXPECT_LE(std::abs(view.viewport()->width() - narrow), 0.5);

    show(QStringLiteral("x"));
    settle();
    ASSERT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.containerWidth(), wide);
    view.setSelectedRange({storage.length(), 0});
    for (int i = 0; i < 40 && !view.verticalScrollBar()->maximum(); ++i)
        QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.containerWidth(), narrow);
    settle();
    EXPECT_EQ(view.containerWidth(), narrow);
}

TEST_F(TextViewTest, TypingIntoALineThatWrapsAtWordsKeepsItsHeightSteady)
{
    // Find how many units a row holds, then make words too long for two to
    // share a row: the line needs more rows than its length suggests.
    show(QString(400, QLatin1Char('a')));
    const qreal firstRow = view.cursorRect(0)->top();
    qsizetype perRow = 1;
    while (view.cursorRect(perRow)->top() == firstRow)
        ++perRow;
    const QString word(perRow / 2 + 2, QLatin1Char('w'));
    show(QStringList(8, word).join(u' ') + QStringLiteral("\nnext").repeated(50));
    const qsizetype lineEnd = storage.lineContentRange(0).end();
    view.setSelectedRange({lineEnd, 0});
    ASSERT_GT(view.cursorRect(lineEnd)->top(), view.cursorRect(0)->top() + 6 * view.defaultLineHeight());
    const qreal height = view.contentHeight();
    ASSERT_GE(height, 9 * view.defaultLineHeight());

    int rangeChanges = 0;
    QObject::connect(view.verticalScrollBar(), &QScrollBar::rangeChanged, [&] { ++rangeChanges; });
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&view, Qt::Key_X, Qt::NoModifier);
        view.viewport()->repaint();
    }
    EXPECT_EQ(rangeChanges, 0);
    EXPECT_EQ(view.contentHeight(), height);
}

TEST_F(TextViewTest, EditsInAnotherViewOfTheStorageKeepThisSelectionInPlace)
{
    show(QStringLiteral("one two three"), 8);
    TollveraTextView other;
    other.setTextStorage(&storage);
    other.setSelectedRange({0, 0});
    other.insertText(QStringLiteral(">> "));
    EXPECT_EQ(storage.text(), QStringLiteral(">> one two three"));
    EXPECT_EQ(caret(), 11);
}

TEST_F(TextViewTest, FieldLayoutKeepsOneRowAndScrollsSideways)
{
    view.setFieldLayout(true);
    view.resize(100, 30);
    show(QString(200, QLatin1Char('w')), 200);
    EXPECT_DOUBLE_EQ(view.contentHeight(), view.defaultLineHeight() + 6);
    QTest::keyClick(&view, Qt::Key_End);
    const QRectF rect = *view.cursorRect(200);
    EXPECT_GT(rect.left(), 100);
    // The caret was scrolled into the visible width.
    EXPECT_EQ(view.characterIndexAtPoint(QPointF(view.viewport()->width() - 6, 10)), 200 - 0);
}

} // namespace

TEST_F(TextViewTest, RepaintsOfALineShowTheSamePixelsAndFollowColourChanges)
{
    // Coloured runs, a link underline, a tab, right-to-left and wide
    // characters, and a line long enough to wrap.
    const QString text
        = QStringLiteral("int\tvalue = call(\"text\"); // note \u05E9\u05DC\u05D5\u05DD \u4E2D\u6587\n")
        + QString(QStringLiteral("word ")).repeated(60) + QStringLiteral("\nhttps://example.org/x end\n");
    show(text, 0);
    storage.setForegroundColor({0, 3}, QColor(0x20, 0x40, 0xC0));
    storage.setForegroundColor({12, 4}, QColor(0xA0, 0x20, 0x20));
    storage.setForegroundColor({26, 7}, QColor(0x20, 0x90, 0x20));
    const qsizetype link = text.indexOf(QStringLiteral("https"));
    storage.setLinkUnderline({link, 21}, true);
    storage.setForegroundColor({link, 21}, QColor(0x10, 0x10, 0xF0));

    const QImage first = view.viewport()->grab().toImage();
    const QImage again = view.viewport()->grab().toImage();
    const QImage third = view.viewport()->grab().toImage();
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, third);

    // A colour change shows on the next paint and on every one after it.
    storage.setForegroundColor({0, 3}, QColor(0xF0, 0x80, 0x00));
    const QImage recoloured = view.viewport()->grab().toImage();
    EXPECT_NE(recoloured, first);
    EXPECT_EQ(view.viewport()->grab().toImage(), recoloured);
    storage.setForegroundColor({0, 3}, QColor(0x20, 0x40, 0xC0));
    view.viewport()->grab();
    EXPECT_EQ(view.viewport()->grab().toImage(), first);

    // Selecting and deselecting draws the selection and then the plain line.
    view.setSelectedRange({4, 5});
    EXPECT_NE(view.viewport()->grab().toImage(), first);
    view.setSelectedRange({0, 0});
    EXPECT_EQ(view.viewport()->grab().toImage(), first);
}

TEST_F(TextViewTest, EveryWordOfAWrappedLineIsDrawnInItsOwnColour)
{
    // Words in three colours on rows that wrap at blanks: each word's ink is
    // its colour alone, whether the row is plain ASCII or not.
    const QColor colours[] = {QColor(0xFF, 0, 0), QColor(0, 0xC0, 0), QColor(0, 0, 0xFF)};
    for (const QString& accent : {QString(), QStringLiteral("\u00E9")}) {
        QString text;
        std::vector<TextRange> words;
        for (int i = 0; i < 90; ++i) {
            const QString word = QString(3 + i % 5, QChar(u'a' + i % 26)) + (i == 45 ? accent : QString());
            words.push_back({text.size(), word.size()});
            text += word + QLatin1Char(' ');
        }
        view.clearFocus();
        show(text);
        for (size_t i = 0; i < words.size(); ++i)
            storage.setForegroundColor(words[i], colours[i % 3]);
        ASSERT_GT(
            view.cursorRect(text.size())->top(), view.cursorRect(0)->top() + 3 * view.defaultLineHeight());
        view.viewport()->grab();
        const QImage image = view.viewport()->grab().toImage();
        for (size_t i = 0; i < words.size(); ++i) {
            const QRectF first = *view.cursorRect(words[i].location);
            const QRectF last = *view.cursorRect(words[i].end());
            ASSERT_EQ(first.top(), last.top());
            int inked = 0;
            for (int y = int(first.top()); y < int(first.bottom()); ++y) {
                for (int x = int(first.left()) + 1; x < int(last.left()) - 1; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (std::min({pixel.red(), pixel.green(), pixel.blue()}) > 200)
                        continue;
                    ++inked;
                    // The channel its colour keeps whole stays the brightest.
                    const int kept = std::max({pixel.red(), pixel.green(), pixel.blue()});
                    const int expected = i % 3 == 0 ? pixel.red() : i % 3 == 1 ? pixel.green() : pixel.blue();
                    EXPECT_EQ(expected, kept) << "word " << i << " at " << x << "," << y;
                }
            }
            EXPECT_GT(inked, 0) << "word " << i;
        }
    }
}

TEST_F(TextViewTest, EditsInAndBetweenLinesDrawWhatAFreshViewOfTheTextDraws)
{
    // Each edit is made after the view has laid out and drawn the text: the
    // layouts it keeps must be those of lines the edit left alone.
    struct Case {
        const char* what;
        QString text;
        TextRange range;
        QString replacement;
    };
    const QString text = QStringLiteral("first line\r\nsecond\rthird\nfourth\u2028fifth\n");
    const qsizetype crlf = text.indexOf(u'\r') + 1;
    const Case cases[] = {
        {"typing inside a line", text, {3, 0}, QStringLiteral("xyz")},
        {"deleting inside a line", text, {13, 2}, QString()},
        {"splitting a CR LF", text, {crlf, 0}, QStringLiteral("x")},
        {"joining a CR and an LF", QStringLiteral("a\rx\nb\nc"), {2, 1}, QString()},
        {"a new line break", text, {3, 0}, QStringLiteral("\n")},
        {"replacing across lines", text, {5, 12}, QStringLiteral("joined")},
        {"typing at a line's end", text, {crlf - 1, 0}, QStringLiteral("end")},
    };
    for (const Case& c : cases) {
        show(c.text, 0);
        view.viewport()->grab();
        storage.replace(c.range, c.replacement);
        const QImage edited = view.viewport()->grab().toImage();

        TextStorage freshStorage;
        freshStorage.setText(storage.text());
        TollveraTextView fresh;
        fresh.resize(view.size());
        fresh.setEditorFont(testsupport::fixedPitchTestFont());
        fresh.show();
        fresh.setTextStorage(&freshStorage);
        fresh.setSelectedRange(view.selectedRange());
        fresh.setFocus();
        view.setFocus();
        EXPECT_EQ(edited, fresh.viewport()->grab().toImage()) << c.what;
    }
}

TEST_F(TextViewTest, ShortScrollsShowWhatAFullRepaintShows)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("line %1 with some words\n").arg(i);
    show(text, 0);
    storage.setForegroundColor({0, 4000}, QColor(0x20, 0x40, 0xC0));
    view.setMarkerLocation(storage.lineStart(30));
    QWidget* viewport = view.viewport();
    auto onScreen = [&] { return shownOnScreen(view); };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    onScreen();
    for (const int step : {7, 33, -12, 50, -3}) {
        view.setScrollY(view.scrollY() + step);
        const QImage scrolled = onScreen();
        viewport->update();
        EXPECT_EQ(scrolled, onScreen()) << "after a scroll by " << step;
    }
    // Lines put in or taken out above the view move the bar's value without
    // moving what is shown; a short scroll after that still moves the
    // pixels by the scroll alone.
    for (const QString& above : {QStringLiteral("new\nlines\nabove\n"), QString()}) {
        view.setScrollY(200);
        onScreen();
        if (above.isEmpty())
            storage.replace({0, storage.lineStart(3)}, QString());
        else
            storage.replace({0, 0}, above);
        onScreen();
        view.setScrollY(view.scrollY() + 20);
        const QImage scrolled = onScreen();
        viewport->update();
        EXPECT_EQ(scrolled, onScreen()) << "after a scroll that follows an edit above the view";
    }
}

namespace
{

// One line of minified code: words, punctuation and a blank now and then.
QString minifiedLine(qsizetype units)
{
    QString line;
    quint32 seed = 5;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (line.size() < units) {
        const int word = int(next() % 10) + 1;
        for (int i = 0; i < word; ++i)
            line += QChar(u'a' + char16_t(next() % 26));
        line += next() % 4 ? QStringLiteral("(),") : QStringLiteral(" ");
    }
    return line;
}

// A long line of wide characters, combining marks, joined emoji and tabs
// between short words, which pieces must not split or misplace.
QString mixedLine(qsizetype units)
{
    QString line;
    quint32 seed = 17;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (line.size() < units) {
        switch (next() % 6) {
        case 0:
            line += QStringLiteral("\u4E2D\u6587");
            break;
        case 1:
            line += QStringLiteral("e\u0301\u0323");
            break;
        case 2:
            line += QStringLiteral("\U0001F468\u200D\U0001F469");
            break;
        case 3:
            line += u'\t';
            break;
        case 4:
            line += u' ';
            break;
        default:
            line += QString(int(next() % 7) + 1, QChar(u'a' + char16_t(next() % 26)));
            break;
        }
    }
    return line;
}

// One line of words and spaces, as prose wraps.
QString proseLine(qsizetype units)
{
    QString line;
    quint32 seed = 23;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (line.size() < units) {
        const int word = int(next() % 11) + 1;
        for (int i = 0; i < word; ++i)
            line += QChar(u'a' + char16_t(next() % 26));
        line += u' ';
    }
    return line;
}

// Letters and digits with nowhere to wrap.
QString digitsLine(qsizetype units)
{
    QString line;
    for (quint32 i = 1; line.size() < units; ++i)
        line += QString::number(i * 2654435761u, 36);
    return line;
}

// Waits until the view's long lines had their rows walked to their ends.
void waitForRowWalks(TollveraTextView& shown)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.rowWalksDone(); }, 120000));
}

} // namespace

class LongLineTest : public TextViewTest
{
protected:
    // A short line, one of 300,000 units with many colour runs, a short line.
    void showLongLine(qsizetype caret)
    {
        show(QStringLiteral("short\n") + minifiedLine(300000) + QStringLiteral("\nend\n"), caret);
        for (qsizetype at = 6; at < 300000; at += 11)
            storage.setForegroundColor({at, 4}, QColor(0x20 + int(at % 7) * 30, 0x40, 0xC0));
    }

    // The view scrolled so that `at` shows 100 points from its top (again
    // once the pieces above it are laid out), drawn without a caret.
    static QImage drawnAround(TollveraTextView& shown, qsizetype at)
    {
        for (int i = 0; i < 3; ++i) {
            shown.setScrollY(shown.cursorRect(at)->top() - 100);
            shown.viewport()->grab();
        }
        return shown.viewport()->grab().toImage();
    }

    // What this view draws around `at` is what a fresh view of the same text
    // draws there.
    void expectDrawnAsFresh(qsizetype at, const char* what)
    {
        waitForRowWalks(view);
        view.clearFocus();
        const QImage drawn = drawnAround(view, at);
        TextStorage freshStorage;
        copyTextAndColours(storage, freshStorage);
        TollveraTextView fresh;
        fresh.resize(view.size());
        fresh.setEditorFont(testsupport::fixedPitchTestFont());
        fresh.show();
        fresh.setTextStorage(&freshStorage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.verticalScrollBar()->isVisible(); }, 5000));
        QCoreApplication::processEvents();
        waitForRowWalks(fresh);
        // Shown, it took the focus: drawn without a caret too.
        fresh.clearFocus();
        const QImage freshImage = drawnAround(fresh, at);
        EXPECT_EQ(drawn, freshImage) << what;
        EXPECT_EQ(view.cursorRect(at)->left(), fresh.cursorRect(at)->left()) << what;
        view.setFocus();
    }
};

TEST_F(LongLineTest, ALongLineIsLaidOutOnlyWhereShownAndDrawnAsAFreshViewDrawsIt)
{
    showLongLine(0);
    view.viewport()->grab();
    EXPECT_LE(view.laidOutPieceCount(), 2);
    // Twice: the second paint draws the pieces from their own glyphs.
    view.viewport()->grab();
    expectDrawnAsFresh(200, "at the start");

    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(caret(), storage.length());
    view.viewport()->grab();
    EXPECT_LE(view.laidOutPieceCount(), 6);
    const qsizetype lastUnit = storage.lineContentRange(1).end();
    expectDrawnAsFresh(lastUnit, "at the line's end");

    const qsizetype middle = 150000;
    view.setSelectedRange({middle, 0});
    view.scrollRangeToVisible(view.selectedRange());
    view.viewport()->grab();
    const int laidOut = view.laidOutPieceCount();
    EXPECT_LE(laidOut, 10);
    QTest::keyClicks(&view, QStringLiteral("typed "));
    // The piece typed in is laid out again, no other.
    EXPECT_GE(view.laidOutPieceCount(), laidOut - 1);
    expectDrawnAsFresh(middle, "after typing in the middle");
    storage.replace({middle - 3000, 5000}, QString());
    expectDrawnAsFresh(middle - 3000, "after deleting across pieces");
    storage.replace({lastUnit - 6000, 0}, QStringLiteral("end end end "));
    expectDrawnAsFresh(lastUnit - 5000, "after typing near the end");
    EXPECT_LE(view.laidOutPieceCount(), 70);
}

TEST_F(LongLineTest, PiecesFoundFarAlongAgreeWithPiecesWalkedToFromTheStart)
{
    const QString line = mixedLine(120000);
    show(QStringLiteral("top\n") + line + QStringLiteral("\nend\n"));
    // A second view of the text walks down the line page by page, cutting
    // and laying out every piece in order; this one jumps far along it.
    TextStorage walkedStorage;
    copyTextAndColours(storage, walkedStorage);
    TollveraTextView walked;
    walked.resize(view.size());
    walked.setEditorFont(view.editorFont());
    walked.show();
    walked.setTextStorage(&walkedStorage);
    const qsizetype lineEnd = storage.lineContentRange(1).end();
    for (qreal y = 0; y < walked.cursorRect(lineEnd)->top(); y += walked.viewport()->height()) {
        walked.setScrollY(y);
        walked.viewport()->grab();
    }

    const TextBlocksSlice units(storage.text(), 4, line.size());
    int index = 1;
    while (PiecedLine::cutStart(units, index) < line.size() * 3 / 4)
        ++index;
    for (const int piece : {index, index + 1, index + 5}) {
        const qsizetype cut = 4 + PiecedLine::cutStart(units, piece);
        for (const qsizetype at : {cut - 2, cut - 1, cut, cut + 1, cut + 300}) {
            view.clearFocus();
            const QImage jumpedImage = drawnAround(view, at);
            const QImage walkedImage = drawnAround(walked, at);
            EXPECT_EQ(jumpedImage, walkedImage) << "at " << at;
            const QRectF jumpedRect = *view.cursorRect(at);
            const QRectF walkedRect = *walked.cursorRect(at);
            EXPECT_EQ(jumpedRect.left(), walkedRect.left()) << "at " << at;
            EXPECT_EQ(jumpedRect.top() - view.scrollY(), walkedRect.top() - walked.scrollY()) << "at " << at;
            const QPoint point(int(jumpedRect.left() + 1), int(jumpedRect.center().y() - view.scrollY()));
            EXPECT_EQ(view.characterIndexAtPoint(point), walked.characterIndexAtPoint(point)) << "at " << at;
        }
    }
    // Only the pieces around the places looked at were laid out here.
    EXPECT_LE(view.laidOutPieceCount(), 40);
    EXPECT_GT(walked.laidOutPieceCount(), 0);
}

TEST_F(LongLineTest, CaretMovesAndHitsInALongLineFollowItsRowsAcrossPieces)
{
    showLongLine(6);
    const qreal row = view.defaultLineHeight();
    const QRectF start = *view.cursorRect(6);
    qreal top = start.top();
    // Enough rows to cross several pieces.
    for (int i = 1; i <= 300; ++i) {
        QTest::keyClick(&view, Qt::Key_Down);
        const QRectF rect = *view.cursorRect(caret());
        ASSERT_EQ(rect.top(), top + row) << "down " << i;
        EXPECT_NEAR(rect.left(), start.left(), 2 * QFontMetrics(view.editorFont()).averageCharWidth())
            << "down " << i;
        top = rect.top();
        if (i % 25 == 0) {
            const QPoint at = pointOf(caret());
            EXPECT_EQ(view.characterIndexAtPoint(at), caret()) << "down " << i;
            // End stays on the row, Home goes back to its start.
            const qsizetype here = caret();
            QTest::keyClick(&view, Qt::Key_End);
            EXPECT_EQ(view.cursorRect(caret())->top(), top) << "end on row " << i;
            EXPECT_GT(caret(), here);
            QTest::keyClick(&view, Qt::Key_Home);
            EXPECT_EQ(view.characterIndexAtPoint(QPoint(1, at.y())), caret()) << "home on row " << i;
            view.setSelectedRange({here, 0});
        }
    }
    for (int i = 0; i < 300; ++i)
        QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.cursorRect(caret())->top(), start.top());
}

namespace
{

// A line wrapped as one layout, at the width the view wraps at.
std::unique_ptr<QTextLayout> layoutOfWholeLine(const QString& line, const TollveraTextView& view)
{
    auto whole = std::make_unique<QTextLayout>(line, view.editorFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole->setTextOption(option);
    whole->beginLayout();
    for (QTextLine row = whole->createLine(); row.isValid(); row = whole->createLine())
        row.setLineWidth(view.containerWidth() - 2 * TollveraTextView::lineFragmentPadding);
    whole->endLayout();
    return whole;
}

// The rows of line 1 that a view shows whole: where each starts in the
// text, and how far below the viewport's top it is drawn.
std::vector<std::pair<qsizetype, qreal>> rowsShownWhole(TollveraTextView& shown)
{
    std::vector<std::pair<qsizetype, qreal>> rows;
    const qreal top = shown.scrollY();
    const qreal bottom = top + shown.viewport()->height();
    for (const TollveraTextView::Fragment& row : shown.visibleFragments()) {
        if (row.line == 1 && row.top >= top && row.top + row.height <= bottom)
            rows.emplace_back(row.start, row.top - top);
    }
    return rows;
}

// Checks the rows of line 1 (starting at unit `lineStart`) that the view
// shows scrolled to `y` against one layout of the whole line: where each
// row starts, where its ink ends and that they follow each other a row
// apart; a row cut short where the line is cut into pieces fails. Adds
// the tops of the rows it saw to `rowTops`.
void expectRowsOfWholeLine(TollveraTextView& view, qreal y, const QTextLayout& whole, qsizetype lineStart,
    std::map<qsizetype, qreal>& rowTops)
{
    // Twice: laying out the pieces shown may move them.
    view.setScrollY(y);
    view.viewport()->grab();
    const QImage drawn = view.viewport()->grab().toImage();
    std::optional<qreal> previousTop;
    for (const TollveraTextView::Fragment& row : view.visibleFragments()) {
        if (row.line != 1 || row.top < view.scrollY()
            || row.top + row.height > view.scrollY() + drawn.height())
            continue;
        const int index = whole.lineForTextPosition(int(row.start - lineStart)).lineNumber();
        ASSERT_EQ(whole.lineAt(index).textStart(), row.start - lineStart)
            << "a row starts at " << row.start - lineStart;
        if (previousTop) {
            EXPECT_EQ(row.top, *previousTop + view.defaultLineHeight())
                << "the row at " << row.start - lineStart;
        }
        previousTop = row.top;
        if (rowTops.count(row.start))
            continue;
        rowTops[row.start] = row.top;
        int inkRight = -1;
        for (int py = int(row.top - view.scrollY()); py < int(row.top + row.height - view.scrollY()); ++py)
            for (int px = drawn.width() - 1; px > inkRight; --px)
                if (drawn.pixelColor(px, py) != QColor(Qt::white))
                    inkRight = px;
        const qreal expected = view.textContainerOrigin().x() + TollveraTextView::lineFragmentPadding
            + whole.lineAt(index).naturalTextWidth();
        EXPECT_NEAR(inkRight, expected, 2 * QFontMetricsF(view.editorFont()).averageCharWidth())
            << "the ink of the row at " << row.start - lineStart;
    }
}

} // namespace

TEST_F(LongLineTest, AWrappedLineOfManyPiecesWrapsAndDrawsAsOneLayoutOfItWould)
{
    // Words of all lengths, runs with nowhere to wrap (where the rows of a
    // piece never meet those of the next: the next goes on from them), and
    // words longer than a piece's layout reaches past its cut (they meet
    // again at the next blank).
    quint32 seed = 3;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    QString longWords;
    while (longWords.size() < 20000)
        longWords += QString(int(next() % 150) + 1, QChar(u'a' + char16_t(next() % 26))) + u' ';
    const QString digits = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    QString base64;
    while (base64.size() < 20000)
        base64 += digits[int(next() % 63)];
    // Such digits ending a few units past the last cut: the row of the
    // piece before that runs over the cut holds the line's end. A last cut
    // lies at most kCutReach past its place, and the line reaches at least
    // that far, so the tail is drawn again until its cut falls there.
    const qsizetype lastPlace = 8 * PiecedLine::kPieceUnits;
    const qsizetype shortEnding = lastPlace + PiecedLine::kCutReach;
    QString endingPastTheLastCut;
    for (int attempt = 0; attempt < 10000 && endingPastTheLastCut.isEmpty(); ++attempt) {
        QString candidate = base64.left(lastPlace - PiecedLine::kCutReach - PiecedLine::kCutWindow);
        while (candidate.size() < shortEnding)
            candidate += digits[int(next() % 63)];
        const TextBlocks units(candidate);
        const int last = PiecedLine::countFor(shortEnding) - 1;
        const qsizetype cut = PiecedLine::cutStart(TextBlocksSlice(units, 0, shortEnding), last);
        if (shortEnding - cut > 10)
            continue;
        const auto whole = layoutOfWholeLine(candidate, view);
        if (whole->lineAt(whole->lineCount() - 1).textStart() < cut)
            endingPastTheLastCut = candidate;
    }
    ASSERT_FALSE(endingPastTheLastCut.isEmpty());
    QString longerThanTheReach;
    while (longerThanTheReach.size() < 20000)
        longerThanTheReach += QString(int(next() % 1200) + 500, QChar(u'a' + char16_t(next() % 26))) + u' ';
    const struct {
        const char* what;
        QString line;
    } cases[] = {{"prose", proseLine(40000)}, {"letters and digits with nowhere to wrap", digitsLine(40000)},
        {"words and punctuation", minifiedLine(20000)}, {"words longer than a row", longWords},
        {"base64 digits with nowhere to wrap", base64},
        {"base64 digits ending just past the last cut", endingPastTheLastCut},
        {"words longer than the reach", longerThanTheReach}};
    view.setBackgroundColor(Qt::white);
    view.setTextColor(Qt::black);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shown from the top: rows shown far along before the walk came
        // (where the last case left the scroll) would keep their starts.
        view.setScrollY(0);
        show(QStringLiteral("top\n") + c.line + QStringLiteral("\nend\n"));
        settle();
        view.clearFocus();
        const auto whole = layoutOfWholeLine(c.line, view);
        ASSERT_GT(whole->lineCount(), 150);

        // A fresh view that moves far along the line before its rows were
        // walked keeps the rows it showed there once they are, with what the
        // caret is on where it was. One that moves there after the walk
        // shows the rows of one layout, and carets and clicks around the
        // caret find them.
        const qsizetype lineEnd = 4 + c.line.size();
        const struct {
            const char* what;
            std::function<void(TollveraTextView&)> move;
        } moves[] = {
            {"control end", [](TollveraTextView& moved) { QTest::keyClick(&moved, Qt::Key_End, Qt::ControlModifier); }},
            {"page down from the start",
                [](TollveraTextView& moved) {
                    for (int i = 0; i < 16; ++i) {
                        QTest::keyClick(&moved, Qt::Key_PageDown);
                        moved.viewport()->grab();
                    }
                }},
            {"a click far along",
                [](TollveraTextView& moved) {
                    moved.setScrollY(moved.contentHeight() * 3 / 4);
                    moved.viewport()->grab();
                    QTest::mouseClick(moved.viewport(), Qt::LeftButton, {}, moved.viewport()->rect().center());
                }},
        };
        for (const auto& move : moves) {
            for (const bool walkedFirst : {false, true}) {
                SCOPED_TRACE(
                    std::string(move.what) + (walkedFirst ? ", after the walk" : ", before the walk"));
                TextStorage jumpedStorage;
                jumpedStorage.setText(storage.text());
                TollveraTextView jumped;
                jumped.resize(view.size());
                jumped.setEditorFont(view.editorFont());
                jumped.setBackgroundColor(Qt::white);
                jumped.setTextColor(Qt::black);
                jumped.holdRowWalks(!walkedFirst);
                jumped.show();
                jumped.setTextStorage(&jumpedStorage);
                // Its scroll bar shown, so that it wraps at the width it keeps.
                ASSERT_TRUE(QTest::qWaitFor([&] { return jumped.verticalScrollBar()->isVisible(); }, 5000));
                QCoreApplication::processEvents();
                ASSERT_EQ(jumped.containerWidth(), view.containerWidth());
                if (walkedFirst)
                    waitForRowWalks(jumped);
                jumped.setFocus();
                move.move(jumped);
                jumped.viewport()->grab();
                const qsizetype at = jumped.selectedRange().location;
                ASSERT_GT(at, 4 + c.line.size() / 3);
                const qreal shownAt = jumped.cursorRect(at)->top() - jumped.scrollY();
                const bool caretShown
                    = shownAt >= 0 && shownAt + view.defaultLineHeight() <= jumped.viewport()->height();
                const std::vector<std::pair<qsizetype, qreal>> shownBefore = rowsShownWhole(jumped);
                jumped.holdRowWalks(false);
                waitForRowWalks(jumped);
                if (caretShown) {
                    EXPECT_EQ(jumped.cursorRect(at)->top() - jumped.scrollY(), shownAt);
                }
                EXPECT_EQ(rowsShownWhole(jumped), shownBefore) << "rows wrapped anew with no input";
                if (!walkedFirst) {
                    // Above them, the rows walked to them end where they
                    // begin, the last one short where they start no row:
                    // each row's ink ends where its own text does.
                    const QFontMetricsF metrics(jumped.editorFont());
                    for (int step = 0; step < 8; ++step) {
                        jumped.setScrollY(jumped.scrollY() - jumped.viewport()->height() / 2);
                        jumped.viewport()->grab();
                        const QImage drawn = jumped.viewport()->grab().toImage();
                        const std::vector<std::pair<qsizetype, qreal>> rows = rowsShownWhole(jumped);
                        for (size_t r = 0; r + 1 < rows.size(); ++r) {
                            const QString text
                                = jumpedStorage.textIn({rows[r].first, rows[r + 1].first - rows[r].first});
                            int inkRight = -1;
                            for (int py = int(rows[r].second); py < int(rows[r + 1].second); ++py)
                                for (int px = drawn.width() - 1; px > inkRight; --px)
                                    if (drawn.pixelColor(px, py) != QColor(Qt::white))
                                        inkRight = px;
                            const qreal expected = jumped.textContainerOrigin().x()
                                + TollveraTextView::lineFragmentPadding
                                + metrics.horizontalAdvance(text.trimmed());
                            EXPECT_NEAR(inkRight, expected, 2 * metrics.averageCharWidth())
                                << "the ink of the row at " << rows[r].first - 4;
                        }
                    }
                    continue;
                }
                std::map<qsizetype, qreal> seen;
                expectRowsOfWholeLine(jumped, jumped.scrollY(), *whole, 4, seen);
                for (qsizetype caretAt = std::max<qsizetype>(at - 3, 4); caretAt <= std::min(at + 3, lineEnd);
                     ++caretAt) {
                    const QRectF rect = *jumped.cursorRect(caretAt);
                    const qsizetype rowStart = 4 + whole->lineForTextPosition(int(caretAt - 4)).textStart();
                    // Those on a row the view does not show whole are not looked at.
                    ASSERT_TRUE(seen.count(rowStart) || caretAt != at) << "the caret's row";
                    if (!seen.count(rowStart))
                        continue;
                    EXPECT_EQ(rect.top(), seen[rowStart]) << "a caret at " << caretAt;
                    const QPoint point(int(rect.left() + 1), int(rect.center().y() - jumped.scrollY()));
                    EXPECT_EQ(jumped.characterIndexAtPoint(point), caretAt) << "a click at " << caretAt;
                }
            }
        }

        std::map<qsizetype, qreal> rowTops;
        for (qreal y = 0; y < view.contentHeight(); y += view.viewport()->height() / 2)
            expectRowsOfWholeLine(view, y, *whole, 4, rowTops);
        // Every row was seen, one row height apart.
        ASSERT_EQ(int(rowTops.size()), whole->lineCount());
        qreal top = rowTops.begin()->second;
        for (const auto& [start, rowTop] : rowTops) {
            EXPECT_EQ(rowTop, top) << "the row at " << start - 4;
            top = rowTop + view.defaultLineHeight();
        }

        // A letter typed near the line's start moves the rows after it (all
        // of them where there is nowhere to wrap); far along they are again
        // those of one layout of the new line.
        storage.replace({4 + 100, 0}, QStringLiteral("x"));
        const QString edited = c.line.left(100) + u'x' + c.line.mid(100);
        const auto wholeEdited = layoutOfWholeLine(edited, view);
        waitForRowWalks(view);
        std::map<qsizetype, qreal> seenAfterEdit;
        for (const qsizetype at : {qsizetype(4 + 150), 4 + edited.size() * 3 / 4})
            expectRowsOfWholeLine(view, view.cursorRect(at)->top() - 100, *wholeEdited, 4, seenAfterEdit);
    }
}

TEST_F(LongLineTest, EditsInALongLineRepaintWhatTheyChangedAsAFullRepaintWould)
{
    // Each edit in the middle of the shown part of a long line is drawn by
    // the paint it asks for, with nothing left for a later one; a full
    // repaint afterwards must change nothing, whether the edit stayed in its
    // row, re-wrapped the rows after it or changed the line's height. In a
    // line with nowhere to wrap every row after an edit changes.
    const qsizetype middle = 150000;
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool withinARow;
    };
    const Case cases[] = {
        {"a letter", [&] { QTest::keyClick(&view, Qt::Key_X); }, true},
        {"a word that wraps the rows after it", [&] { QTest::keyClicks(&view, QStringLiteral("wrapping")); },
            false},
        {"deleting that pulls words back up",
            [&] {
                for (int i = 0; i < 12; ++i)
                    QTest::keyClick(&view, Qt::Key_Backspace);
            },
            false},
        {"a paste that adds rows", [&] { view.insertText(QStringLiteral("pasted words ").repeated(30)); },
            false},
        {"a colour change",
            [&] {
                storage.setForegroundColor({caret() - 30, 20}, QColor(0xE0, 0, 0));
            },
            true},
        {"typing at a row's end",
            [&] {
                QTest::keyClick(&view, Qt::Key_End);
                QTest::keyClicks(&view, QStringLiteral("end"));
            },
            false},
    };
    for (const bool nowhereToWrap : {false, true}) {
        SCOPED_TRACE(nowhereToWrap ? "nowhere to wrap" : "minified code");
        if (nowhereToWrap) {
            QString digits;
            for (int i = 0; digits.size() < 300000; ++i)
                digits += QString::number(quint32(i) * 2654435761u, 36);
            show(QStringLiteral("short\n") + digits + QStringLiteral("\nend\n"), middle);
        } else {
            showLongLine(middle);
        }
        view.setScrollY(view.cursorRect(middle)->top() - 100);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The rows guessed for the jump are put right first.
        waitForRowWalks(view);
        shownOnScreen(view);
        for (const Case& c : cases) {
            RepaintedArea repainted(view.viewport());
            c.edit();
            const QImage partial = shownOnScreen(view);
            // Where nothing wraps, only a change of colours stays in its row.
            const bool coloursOnly = &c == &cases[4];
            if (c.withinARow && (!nowhereToWrap || coloursOnly)) {
                EXPECT_LT(repainted.area.boundingRect().height(), view.viewport()->height() / 3) << c.what;
            }
            // The edit's paint left nothing for a later turn of the event loop.
            RepaintedArea later(view.viewport());
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            EXPECT_TRUE(later.area.isEmpty()) << c.what;
            view.viewport()->update();
            EXPECT_EQ(partial, shownOnScreen(view)) << c.what;
        }
    }
}

TEST_F(LongLineTest, KeysAndMovesInALongLineLayOutOnlyThePiecesTheyChangeOrLandOn)
{
    // What each step lays out, counted: a key re-lays out the piece it
    // edits (and the one whose rows run on over it), and a probe of a few
    // rows at each cut around it where rows meet again, while the rows below
    // move without being laid out again, whether or not the piece changed
    // its height; a move lays out only the pieces it lands on (and probes
    // the cuts there).
    const qsizetype middle = 150000;
    showLongLine(middle);
    view.setScrollY(view.cursorRect(middle)->top() - 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    shownOnScreen(view);
    // Words that do not repeat, so the rows of a piece soon meet the next's
    // (where they do not, the next piece is laid out again from its rows).
    const QString pasted = minifiedLine(400);
    struct Step {
        const char* what;
        std::function<void()> step;
        quint64 mostLayouts;
    };
    const Step steps[] = {
        // Two pieces and two probes.
        {"a letter", [&] { QTest::keyClick(&view, Qt::Key_X); }, 4},
        {"a word that wraps the rows after it", [&] { QTest::keyClicks(&view, QStringLiteral("wrapping")); },
            4 * 8},
        {"a paste that adds rows", [&] { view.insertText(pasted); }, 4},
        {"a backspace that takes rows away",
            [&] {
                view.setSelectedRange({caret() - 300, 300});
                QTest::keyClick(&view, Qt::Key_Backspace);
            },
            4},
        {"ten word moves",
            [&] {
                for (int i = 0; i < 10; ++i)
                    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
            },
            0},
        {"a page down", [&] { QTest::keyClick(&view, Qt::Key_PageDown); }, 3},
        {"ten pages down",
            [&] {
                for (int i = 0; i < 10; ++i)
                    QTest::keyClick(&view, Qt::Key_PageDown);
            },
            10 * 2},
        // The last line, the three pieces shown and their probes.
        {"control end", [&] { QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier); }, 7},
        {"control home", [&] { QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier); }, 4},
    };
    for (const Step& s : steps) {
        const quint64 before = view.layoutsMade();
        s.step();
        shownOnScreen(view);
        EXPECT_LE(view.layoutsMade() - before, s.mostLayouts) << s.what;
    }
}

// The layouts a view makes in each of its timer events (turns of the
// event loop it works in on its own), from when this is made.
class LayoutsPerTimerEvent : public QObject
{
public:
    explicit LayoutsPerTimerEvent(TollveraTextView& view)
        : view(view)
    {
        view.installEventFilter(this);
    }
    ~LayoutsPerTimerEvent() override { view.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Timer)
            return false;
        const quint64 before = view.layoutsMade();
        static_cast<QObject&>(view).event(event); // public there
        most = std::max(most, view.layoutsMade() - before);
        return true;
    }
    TollveraTextView& view;
    quint64 most = 0;
};

TEST_F(LongLineTest, PagesAroundTheViewAndTheEndAreLaidOutAheadAPieceAtATime)
{
    // Once a frame is shown, the pages below and above it and the line's
    // last page are laid out between events, a piece (and the probes at its
    // cuts) per turn; a key stops that work until its own frame is shown.
    // The page moves and jumps that land there then lay nothing out, and
    // draw, from glyphs grouped ahead, what a view that laid out nothing
    // ahead draws after the same keys.
    showLongLine(0);
    TextStorage twinStorage;
    copyTextAndColours(storage, twinStorage);
    TollveraTextView twin;
    twin.setLaysOutAhead(false);
    twin.resize(view.size());
    twin.setEditorFont(testsupport::fixedPitchTestFont());
    twin.show();
    twin.setTextStorage(&twinStorage);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LayoutsPerTimerEvent turns(view);
    const auto step = [&](const char* what, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        view.viewport()->update(); // a frame, whatever the turns before did
        shownOnScreen(view);
        EXPECT_TRUE(view.isLayingOutAhead()) << what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isLayingOutAhead(); }, 20000)) << what;
        const quint64 before = view.layoutsMade();
        QTest::keyClick(&view, key, modifiers);
        shownOnScreen(view);
        EXPECT_EQ(view.layoutsMade() - before, 0u) << what;
        QTest::keyClick(&twin, key, modifiers);
        // Where the caret lands; a view jumping to the end that laid out
        // nothing ahead scrolls by estimated heights, and may stop short.
        const auto drawnAtCaret = [](TollveraTextView& shown) {
            const qreal scroll = shown.scrollY();
            const QImage drawn = drawnAround(shown, shown.selectedRange().location);
            shown.setScrollY(scroll);
            return drawn;
        };
        view.clearFocus();
        EXPECT_EQ(drawnAtCaret(view), drawnAtCaret(twin)) << what;
        view.setFocus();
    };
    step("a page down", Qt::Key_PageDown, Qt::NoModifier);
    step("another page down", Qt::Key_PageDown, Qt::NoModifier);
    step("a page up", Qt::Key_PageUp, Qt::NoModifier);
    step("control end", Qt::Key_End, Qt::ControlModifier);
    step("a page up from the end", Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_LE(turns.most, 5u);

    // A key stops the work at once and its frame starts it again.
    view.viewport()->update();
    shownOnScreen(view);
    ASSERT_TRUE(view.isLayingOutAhead());
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_FALSE(view.isLayingOutAhead());
    shownOnScreen(view);
    EXPECT_TRUE(view.isLayingOutAhead());
}

// The paints of a widget and of each widget inside it, from when this is
// made.
class PaintsInside : public QObject
{
public:
    explicit PaintsInside(QWidget& widget)
        : widget(widget)
    {
        qApp->installEventFilter(this);
    }
    ~PaintsInside() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* painted = static_cast<QWidget*>(watched);
        if (painted == &widget || widget.isAncestorOf(painted))
            ++count[painted];
        return false;
    }
    int of(QWidget* painted) const { return count.contains(painted) ? count.at(painted) : 0; }
    int all() const
    {
        int sum = 0;
        for (const auto& [painted, paints] : count)
            sum += paints;
        return sum;
    }
    QWidget& widget;
    std::map<QWidget*, int> count;
};

TEST_F(LongLineTest, WorkAheadOfAStepBringsNoFrameOfItsOwn)
{
    // Laying out around the view finds the heights of pieces that were
    // estimated, which changes the scroll bar's range (and its value, for
    // pieces above what is shown): its handle moves by a pixel at most.
    // The step's frame stays its last one; the next key's frame shows the
    // bar as the work left it.
    // Without the walk of the line's rows, which would find every height.
    view.holdRowWalks(true);
    showLongLine(0);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    const auto workAheadDone
        = [&] { return QTest::qWaitFor([&] { return !view.isLayingOutAhead(); }, 20000); };
    ASSERT_TRUE(workAheadDone());
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } steps[] = {
        {"a page down", Qt::Key_PageDown, Qt::NoModifier},
        {"another page down", Qt::Key_PageDown, Qt::NoModifier},
        {"control end", Qt::Key_End, Qt::ControlModifier},
        {"a page up from the end", Qt::Key_PageUp, Qt::NoModifier},
        {"control home", Qt::Key_Home, Qt::ControlModifier},
    };
    int corrected = 0;
    for (const auto& step : steps) {
        QTest::keyClick(&view, step.key, step.modifiers);
        shownOnScreen(view);
        const std::pair before(bar->maximum(), bar->value());
        {
            const PaintsInside paints(view);
            ASSERT_TRUE(workAheadDone()) << step.what;
            QCoreApplication::sendPostedEvents();
            shownOnScreen(view);
            EXPECT_EQ(paints.all(), 0) << step.what;
        }
        if (std::pair(bar->maximum(), bar->value()) == before)
            continue;
        ++corrected;
        // A key that scrolls nothing: its frame draws the bar anew.
        const PaintsInside paints(view);
        QTest::keyClick(&view, Qt::Key_Right);
        shownOnScreen(view);
        EXPECT_GT(paints.of(bar), 0) << step.what;
        ASSERT_TRUE(workAheadDone()) << step.what;
    }
    // The work ahead corrected the bar after some of the steps.
    EXPECT_GT(corrected, 0);
}

TEST_F(TextViewTest, PageMovesLayOutOnlyTheLinesTheyLandOn)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    show(text);
    view.viewport()->repaint();
    const int shown = view.laidOutLineCount();
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&view, Qt::Key_PageDown);
    const int rows = int(view.viewport()->height() / view.defaultLineHeight());
    EXPECT_GE(view.lineForPosition(caret()), 30 * (rows - 2));
    EXPECT_LE(view.laidOutLineCount(), shown + 2 * 30);
}

TEST_F(TextViewTest, ShortLinesAroundTheViewAreLaidOutAheadToo)
{
    // A page down, Ctrl+End and a page up from there, each after the view
    // worked between events, lay no line out.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    show(text);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const auto& [key, modifiers] : {std::pair(Qt::Key_PageDown, Qt::NoModifier),
             std::pair(Qt::Key_End, Qt::ControlModifier), std::pair(Qt::Key_PageUp, Qt::NoModifier)}) {
        view.viewport()->update();
        shownOnScreen(view);
        ASSERT_TRUE(view.isLayingOutAhead());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isLayingOutAhead(); }, 20000));
        const quint64 before = view.layoutsMade();
        QTest::keyClick(&view, key, modifiers);
        shownOnScreen(view);
        EXPECT_EQ(view.layoutsMade(), before) << key;
    }
}

TEST_F(TextViewTest, ScrollingThroughManyLongLinesKeepsFewOfTheirPiecesLaidOut)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += minifiedLine(20000) + u'\n';
    show(text);
    for (int i = 0; i < 60; ++i) {
        view.setScrollY(view.cursorRect(storage.lineStart(i) + 100)->top());
        view.viewport()->grab();
    }
    EXPECT_LE(view.laidOutPieceCount(), 40);
}

// A one-line field holding a line of 300,000 units with many colour runs
// and a tab every 1,000 units, wider than a piece's width is estimated.
class LongFieldTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        view.setFieldLayout(true);
        view.resize(300, 30);
        QString line = minifiedLine(300000);
        for (qsizetype at = 500; at < line.size(); at += 1000)
            line[at] = u'\t';
        show(line);
        for (qsizetype at = 0; at < storage.length(); at += 11)
            storage.setForegroundColor({at, 4}, QColor(0x20 + int(at % 7) * 30, 0x40, 0xC0));
    }

    // The start of a piece past the middle of the line with no tab near it.
    qsizetype cutNearTheMiddle() const
    {
        const TextBlocksSlice line(storage.text(), 0, storage.length());
        qsizetype cut = 0;
        for (int index = 1; cut < storage.length() / 2 || storage.textIn({cut - 50, 100}).contains(u'\t');
             ++index)
            cut = PiecedLine::cutStart(line, index);
        return cut;
    }

    // Where the caret shows in the viewport.
    static qreal caretX(const TollveraTextView& field)
    {
        return field.inputMethodQuery(Qt::ImCursorRectangle).toRect().left() - field.viewport()->x();
    }

    // Shows `selection` as a user coming from `from` would see it.
    static QImage drawnAt(TollveraTextView& field, TextRange selection, qsizetype from)
    {
        field.setSelectedRange({from, 0});
        field.scrollRangeToVisible(field.selectedRange());
        field.setSelectedRange(selection);
        field.scrollRangeToVisible(selection);
        // Twice: the second paint draws the pieces from their own glyphs.
        field.viewport()->grab();
        return field.viewport()->grab().toImage();
    }

    // What the field draws at `selection` is what a fresh field of the same
    // text draws there; both come from the line's end unless told otherwise.
    void expectDrawnAsFresh(TextRange selection, const char* what, qsizetype from = -1)
    {
        from = from < 0 ? storage.length() : from;
        view.clearFocus();
        const QImage drawn = drawnAt(view, selection, from);
        TextStorage freshStorage;
        copyTextAndColours(storage, freshStorage);
        TollveraTextView fresh;
        fresh.setFieldLayout(true);
        fresh.resize(view.size());
        fresh.setEditorFont(view.editorFont());
        fresh.show();
        fresh.setTextStorage(&freshStorage);
        EXPECT_EQ(drawn, drawnAt(fresh, selection, from)) << what;
        EXPECT_EQ(caretX(view), caretX(fresh)) << what;
        view.setFocus();
    }
};

TEST_F(LongFieldTest, OnlyThePiecesInTheVisibleWidthAreLaidOut)
{
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(caret(), storage.length());
    view.viewport()->grab();
    // Pieces, not the whole line.
    EXPECT_EQ(view.laidOutLineCount(), 0);
    EXPECT_GE(view.laidOutPieceCount(), 1);
    EXPECT_LE(view.laidOutPieceCount(), 3);
    QTest::keyClicks(&view, QStringLiteral("typed"));
    view.viewport()->grab();
    EXPECT_LE(view.laidOutPieceCount(), 4);
    QTest::keyClick(&view, Qt::Key_Home);
    view.viewport()->grab();
    EXPECT_LE(view.laidOutPieceCount(), 6);
}

TEST_F(LongFieldTest, ALongLineIsDrawnAsAFreshFieldDrawsItWhereverTheCaretIs)
{
    const qsizetype cut = cutNearTheMiddle();
    expectDrawnAsFresh({storage.length(), 0}, "at the end");
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClicks(&view, QStringLiteral("typed at the end"));
    expectDrawnAsFresh({storage.length(), 0}, "after typing at the end");
    expectDrawnAsFresh({cut - 20, 0}, "just before a cut");
    expectDrawnAsFresh({cut - 15, 30}, "selected across a cut");
    expectDrawnAsFresh({cut + 5, 0}, "just past a cut, coming from the start", 0);
    storage.replace({cut - 10, 20}, QStringLiteral("joined"));
    expectDrawnAsFresh({cut - 20, 0}, "after an edit across a cut");
    expectDrawnAsFresh({0, 0}, "at the start");
}

TEST_F(LongFieldTest, CaretsClicksAndMovesLandOnTheRightUnitsAcrossPieces)
{
    // A monospaced line of ASCII: every unit a whole advance.
    const qreal advance = QFontMetricsF(view.editorFont()).horizontalAdvance(QLatin1Char('a'));
    const qreal width = view.viewport()->width();

    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClicks(&view, QStringLiteral("typed"));
    const qsizetype end = storage.length();
    EXPECT_EQ(caret(), end);
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("typed")));
    const qreal endX = caretX(view);
    EXPECT_GT(endX, width / 2);
    EXPECT_LT(endX, width);
    // Drawing lays out the pieces shown without moving them.
    view.viewport()->grab();
    EXPECT_EQ(caretX(view), endX);

    // Coming from the start to just past a cut: the piece before the cut,
    // with tabs wider than estimated, is measured only as it is drawn, and
    // what is shown stays in place; carets and clicks step a unit an
    // advance across the cut.
    const qsizetype cut = cutNearTheMiddle();
    const qsizetype to = cut + 5;
    QTest::keyClick(&view, Qt::Key_Home);
    view.setSelectedRange({to, 0});
    view.scrollRangeToVisible(view.selectedRange());
    const qreal toX = caretX(view);
    EXPECT_GT(toX, width / 2);
    view.viewport()->grab();
    EXPECT_EQ(caretX(view), toX);
    for (qsizetype at = to - 30; at <= to; ++at)
        ASSERT_DOUBLE_EQ(view.cursorRect(to)->left() - view.cursorRect(at)->left(), (to - at) * advance)
            << "unit " << at;
    for (int x = int(toX) - 3; x > 5; x -= 17) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, 12));
        EXPECT_EQ(caret(), to + qRound((x - toX) / advance)) << "at x " << x;
    }
    // Below the row, as in a field taller than its text.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(8, view.viewport()->height() - 1));
    EXPECT_LT(caret(), cut);
    EXPECT_GT(caret(), cut - 50);

    // Home, End and word moves go across pieces and keep the caret shown.
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(caret(), 0);
    EXPECT_LT(caretX(view), 10);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(caret(), end);
    EXPECT_DOUBLE_EQ(caretX(view), endX);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(caret(), end - 5);
    view.setSelectedRange({cut - 2, 0});
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_GT(caret(), cut - 2);
    EXPECT_GE(caretX(view), 0);
    EXPECT_LT(caretX(view), width);
}

TEST_F(LongLineTest, JumpsAlongALineWithNowhereToWrapFindTheRowsOfOneLayoutOrStayLocal)
{
    // Letters alone, about a hundred pieces: nearly every row holds as many,
    // so two pieces' rows may start together by chance where the rows from
    // the line's start do not, and the rows at a cut are known only from
    // the rows before it. Jumps along the first few dozen thousand units,
    // before the text between was laid out, find the rows that one layout
    // of the line has there; a jump farther lays out a bounded number of
    // pieces, not the line up to it.
    QString letters;
    quint32 seed = 1;
    while (letters.size() < 200000) {
        seed = seed * 1103515245u + 12345u;
        letters += QChar(u'a' + char16_t((seed >> 16) % 26));
    }
    view.setBackgroundColor(Qt::white);
    view.setTextColor(Qt::black);
    show(QStringLiteral("top\n") + letters + QStringLiteral("\nend\n"));
    view.clearFocus();
    const auto whole = layoutOfWholeLine(letters, view);
    std::map<qsizetype, qreal> seen;
    for (const qsizetype at : {qsizetype(4 + 12000), qsizetype(4 + 26000), qsizetype(4 + 40000)})
        expectRowsOfWholeLine(view, view.cursorRect(at)->top() - 100, *whole, 4, seen);
    const quint64 before = view.layoutsMade();
    view.setSelectedRange({4 + letters.size() - 10, 0});
    view.scrollRangeToVisible(view.selectedRange());
    view.viewport()->grab();
    EXPECT_LE(view.layoutsMade() - before, 100u);
}

TEST_F(LongLineTest, RowsAtPieceCutsWrapAlikeHoweverTheViewCameToThem)
{
    // Runs of letters with nowhere to wrap, each longer than a walk back
    // over cuts where no rows meet may go, between runs of words. Where a
    // piece is made to end short at a cut decides how every row after it
    // wraps up to where rows meet again: the text alone must decide it, not
    // the piece the view happened to look at first. After each sequence of
    // moves made once the rows were walked (with and without the work done
    // ahead between events), the view shows the rows and the pixels that a
    // fresh view, scrolled straight to the same place, shows. Made before
    // the walk, the rows they showed stay as they were once it comes.
    QString line;
    quint32 seed = 11;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const QString words = minifiedLine(3000);
    while (line.size() < 90000) {
        line += words;
        for (int i = 0; i < 30000; ++i)
            line += QChar(u'a' + char16_t(next() % 26));
    }
    const QString text = QStringLiteral("top\n") + line + QStringLiteral("\nend\n");
    const qsizetype middle = 4 + line.size() / 2;
    const auto keys = [](TollveraTextView& moved, Qt::Key key, int times,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(&moved, key, modifiers);
            moved.viewport()->grab();
            // The work ahead, when on, is done before the next key.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !moved.isLayingOutAhead(); }, 60000));
        }
    };
    const auto jump = [](TollveraTextView& moved, qsizetype at) {
        moved.setSelectedRange({at, 0});
        moved.scrollRangeToVisible(moved.selectedRange());
        moved.viewport()->grab();
    };
    const struct {
        const char* what;
        std::function<void(TollveraTextView&)> moves;
    } sequences[] = {
        {"a jump to the middle", [&](TollveraTextView& moved) { jump(moved, middle); }},
        {"control end, then page up x12",
            [&](TollveraTextView& moved) {
                keys(moved, Qt::Key_End, 1, Qt::ControlModifier);
                keys(moved, Qt::Key_PageUp, 12);
            }},
        {"page down x16, then page up",
            [&](TollveraTextView& moved) {
                keys(moved, Qt::Key_PageDown, 16);
                keys(moved, Qt::Key_PageUp, 1);
            }},
        {"a jump to the middle, then page down x12",
            [&](TollveraTextView& moved) {
                jump(moved, middle);
                keys(moved, Qt::Key_PageDown, 12);
            }},
        {"control end, control home, then page down x16",
            [&](TollveraTextView& moved) {
                keys(moved, Qt::Key_End, 1, Qt::ControlModifier);
                keys(moved, Qt::Key_Home, 1, Qt::ControlModifier);
                keys(moved, Qt::Key_PageDown, 16);
            }},
    };
    const auto makeView = [&](TollveraTextView& made, TextStorage& madeStorage, bool ahead) {
        made.setLaysOutAhead(ahead);
        made.resize(view.size());
        made.setEditorFont(view.editorFont());
        made.setBackgroundColor(Qt::white);
        made.setTextColor(Qt::black);
        made.show();
        madeStorage.setText(text);
        made.setTextStorage(&madeStorage);
        // Its scroll bar shown, so that it wraps at the width it keeps.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&made));
        ASSERT_TRUE(QTest::qWaitFor([&] { return made.verticalScrollBar()->isVisible(); }, 5000));
        QCoreApplication::processEvents();
    };
    for (const bool ahead : {false, true}) {
        for (const auto& sequence : sequences) {
            for (const bool walkedFirst : {false, true}) {
                SCOPED_TRACE(std::string(sequence.what) + (ahead ? ", laying out ahead" : "")
                    + (walkedFirst ? ", after the walk" : ", before the walk"));
                TextStorage movedStorage;
                TollveraTextView moved;
                moved.holdRowWalks(!walkedFirst);
                makeView(moved, movedStorage, ahead);
                if (walkedFirst)
                    waitForRowWalks(moved);
                moved.setFocus();
                sequence.moves(moved);
                moved.clearFocus();

                // Where the moves came before the walk of the line's rows, the
                // rows shown keep wrapping where they did when it comes, and
                // what the caret is on stays put.
                const qsizetype caretAt = moved.selectedRange().location;
                const qreal caretShownAt = moved.cursorRect(caretAt)->top() - moved.scrollY();
                const std::vector<std::pair<qsizetype, qreal>> shownBefore = rowsShownWhole(moved);
                moved.holdRowWalks(false);
                waitForRowWalks(moved);
                EXPECT_EQ(moved.cursorRect(caretAt)->top() - moved.scrollY(), caretShownAt);
                const std::vector<std::pair<qsizetype, qreal>> rows = rowsShownWhole(moved);
                ASSERT_GT(rows.size(), 5u);
                EXPECT_EQ(rows, shownBefore) << "rows wrapped anew with no input";
                if (!walkedFirst)
                    continue;

                TextStorage freshStorage;
                TollveraTextView fresh;
                makeView(fresh, freshStorage, false);
                fresh.viewport()->grab();
                waitForRowWalks(fresh);
                // Again once the pieces above the row are laid out.
                for (int i = 0; i < 3; ++i) {
                    fresh.setScrollY(fresh.cursorRect(rows.front().first)->top() - rows.front().second);
                    fresh.viewport()->grab();
                }
                EXPECT_EQ(rowsShownWhole(fresh), rows);
                EXPECT_EQ(fresh.viewport()->grab().toImage(), moved.viewport()->grab().toImage());
            }
        }
    }
}
