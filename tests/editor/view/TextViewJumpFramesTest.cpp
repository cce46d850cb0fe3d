// Every frame a jump along a long wrapped line brings, from the key or click
// until the heights of its rows are all known, and every frame a resize of
// the window brings after it: rows taller or shorter than estimated must
// never leave a band of the view unpainted, the caret out of view, the
// caret (or the top row) moving with no input, or the rows shown wrapping
// anew with no input.
#include "editor/view/TollveraTextView.h"
#include "support/TestFonts.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

const QColor kBackground(Qt::white);
const QColor kCaret(0xFF, 0, 0);

// A row the view showed: where it starts in the text and its top in the
// viewport.
struct ShownRow {
    qsizetype start;
    qreal top;
    bool operator==(const ShownRow&) const = default;
};

void PrintTo(const ShownRow& row, std::ostream* out)
{
    *out << "{start " << row.start << ", top " << row.top << "}";
}

// What the viewport showed in each frame the window put on screen, and its
// rows.
class ViewportFrames : public QObject
{
public:
    explicit ViewportFrames(TollveraTextView& view)
        : view(view)
    {
        qApp->installEventFilter(this);
    }
    ~ViewportFrames() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest || watched != view.window() || inFrame)
            return false;
        // Handled here, so that the frame is read once it is drawn.
        inFrame = true;
        watched->event(event);
        inFrame = false;
        const auto* image = dynamic_cast<const QImage*>(view.window()->backingStore()->paintDevice());
        if (image) {
            const QPoint at = view.viewport()->mapTo(view.window(), QPoint());
            frames.push_back(image->copy(QRect(at, view.viewport()->size())));
            std::vector<ShownRow> shown;
            for (const TollveraTextView::Fragment& row : view.visibleFragments())
                shown.push_back({row.start, row.top - view.scrollY()});
            rows.push_back(std::move(shown));
            inputBefore.push_back(std::exchange(inputSinceFrame, false));
        }
        return true;
    }

    // The user did something: the next frame may show other rows.
    void input() { inputSinceFrame = true; }

    TollveraTextView& view;
    std::vector<QImage> frames;
    std::vector<std::vector<ShownRow>> rows;
    // Whether input came between the frame before and this one.
    std::vector<bool> inputBefore;
    bool inputSinceFrame = false;
    bool inFrame = false;
};

// The caret's bar in a frame: the box of its pixels, none when not drawn.
std::optional<QRect> caretIn(const QImage& frame)
{
    QRect box;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor pixel = frame.pixelColor(x, y);
            if (pixel.red() > 200 && pixel.green() < 90 && pixel.blue() < 90)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box.isEmpty() ? std::nullopt : std::optional<QRect>(box);
}

// The tallest band of the frame's rows of pixels that hold nothing but the
// background, from its top to its bottom.
int tallestBlankBand(const QImage& frame)
{
    int tallest = 0;
    int band = 0;
    for (int y = 0; y < frame.height(); ++y) {
        bool blank = true;
        for (int x = 0; x < frame.width() && blank; ++x)
            blank = frame.pixelColor(x, y) == kBackground;
        band = blank ? band + 1 : 0;
        tallest = std::max(tallest, band);
    }
    return tallest;
}

// One line of words: `tallEvery`th of them in letters of the tall
// fallback font (0 for none), each letter followed by `marks` combining
// marks (a row of such letters holds more units than estimated).
QString wordsLine(qsizetype units, int tallEvery, int marks)
{
    QString line;
    quint32 seed = 41;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int word = 1; line.size() < units; ++word) {
        const int letters = int(next() % 9) + 1;
        for (int i = 0; i < letters; ++i) {
            if (tallEvery > 0 && word % tallEvery == 0)
                line += QString::fromUcs4(&testsupport::kTallLetter, 1);
            else
                line += QChar(u'a' + char16_t(next() % 26));
            for (int mark = 0; mark < marks; ++mark)
                line += QChar(u'\u0301' + char16_t(mark % 2 ? 0x22 : 0));
        }
        line += u' ';
    }
    return line;
}

class JumpFramesTest : public ::testing::Test
{
protected:
    // A fresh view of "top", the long line and "end", its rows not yet walked.
    void showFresh(const QString& line)
    {
        storage = std::make_unique<TextStorage>();
        storage->setText(QStringLiteral("top\n") + line + QStringLiteral("\nend\n"));
        view = std::make_unique<TollveraTextView>();
        view->resize(500, 420);
        view->setEditorFont(testsupport::tallFallbackTestFont());
        view->setBackgroundColor(kBackground);
        view->setTextColor(Qt::black);
        view->setCursorColor(kCaret);
        // Nothing is laid out between events before the jump (as on a busy
        // machine) nor are the rows walked: the jump lands on estimates.
        view->holdRowWalks(true);
        view->setLaysOutAhead(false);
        view->show();
        view->setTextStorage(storage.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->isVisible(); }, 5000));
        view->activateWindow();
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));
        settle(false);
    }

    // Runs the event loop until the work between events is done (and the
    // walks of the rows, when `walks`), the frames it brings recorded.
    void settle(bool walks)
    {
        const auto done = [&] {
            return !view->isLayingOutAhead() && !view->isEstimatingHeights()
                && (!walks || view->rowWalksDone());
        };
        ASSERT_TRUE(QTest::qWaitFor(done, 120000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The frames since `from` keep the caret where the first of them shows
    // it, and none has a blank band.
    void expectSteadyFrames(const ViewportFrames& watch, size_t from, bool caretShown, const char* what)
    {
        ASSERT_LT(from, watch.frames.size()) << what << ": no frame";
        const std::optional<QRect> caret = caretIn(watch.frames[from]);
        if (caretShown) {
            EXPECT_TRUE(caret) << what << ": the caret is not drawn in the frame that shows the jump";
        }
        const int topRows = int(2 * view->defaultLineHeight());
        const QImage top = watch.frames[from].copy(0, 0, watch.frames[from].width(), topRows);
        for (size_t i = from; i < watch.frames.size(); ++i) {
            const QImage& frame = watch.frames[i];
            EXPECT_LT(tallestBlankBand(frame), 3 * view->defaultLineHeight())
                << what << ", frame " << i - from;
            if (caretShown) {
                EXPECT_EQ(caretIn(frame), caret) << what << ", frame " << i - from;
            } else {
                EXPECT_EQ(frame.copy(0, 0, frame.width(), topRows), top)
                    << what << ": the top rows moved, frame " << i - from;
            }
        }
    }

    // Every frame since `from` that no input came before shows the rows the
    // frame before it showed, where it showed them.
    void expectRowsKept(const ViewportFrames& watch, size_t from, const char* what)
    {
        for (size_t i = std::max<size_t>(from, 1); i < watch.rows.size(); ++i) {
            if (!watch.inputBefore[i]) {
                EXPECT_EQ(watch.rows[i], watch.rows[i - 1])
                    << what << ": rows changed with no input, frame " << i;
            }
        }
    }

    // Where the row the user looks at is: the caret's when it is shown,
    // else the top row's start; and its top in the viewport.
    std::pair<qsizetype, qreal> rowLookedAt(bool caretShown)
    {
        const qsizetype at
            = caretShown ? view->selectedRange().location : view->visibleFragments().front().start;
        return {at, view->cursorRect(at)->top() - view->scrollY()};
    }

    // Resizes the window to each of `sizes` in turn; the row looked at stays
    // where it was in the viewport (as far as the text's end lets it), and
    // the frames between resizes show the caret when it was shown and never
    // wrap their rows anew. `walkAfter`: the rows are walked once each
    // resize was shown, not while.
    void resizeSteps(ViewportFrames& watch, bool caretShown, bool walkAfter, const std::string& what)
    {
        const QSize sizes[] = {{430, 300}, {560, 520}, {500, 420}};
        for (const QSize& size : sizes) {
            const std::string step = what + ", resized to " + std::to_string(size.width()) + "x"
                + std::to_string(size.height()) + (walkAfter ? " before the walk" : " during the walk");
            const auto [at, y] = rowLookedAt(caretShown);
            const bool atEnd = view->verticalScrollBar()->value() >= view->verticalScrollBar()->maximum();
            const size_t from = watch.frames.size();
            view->holdRowWalks(walkAfter);
            watch.input();
            view->resize(size);
            settle(false);
            // A view at the text's end stays there, whose last rows move down
            // when it grows.
            if (!atEnd) {
                EXPECT_EQ(view->cursorRect(at)->top() - view->scrollY(), y)
                    << step << ": the row looked at moved";
            }
            if (walkAfter) {
                view->holdRowWalks(false);
                settle(true);
            }
            ASSERT_LT(from, watch.frames.size()) << step << ": no frame";
            for (size_t i = from; i < watch.frames.size() && caretShown; ++i) {
                EXPECT_TRUE(caretIn(watch.frames[i])) << step << ": no caret in frame " << i - from;
            }
            expectRowsKept(watch, from, step.c_str());
            if (::testing::Test::HasFailure())
                return;
        }
    }

    std::unique_ptr<TextStorage> storage;
    std::unique_ptr<TollveraTextView> view;
};

} // namespace

TEST_F(JumpFramesTest, JumpsAndResizesShowTheirRowsWholeAndKeepThemStillAsHeightsAreFound)
{
    // Rows hold the tall letters now and then (taller than estimated), or
    // letters with marks (far fewer rows than estimated), or prose.
    const struct {
        const char* what;
        QString line;
    } lines[] = {
        {"rows with tall letters", wordsLine(200000, 4, 0)},
        {"tall letters with marks", wordsLine(200000, 3, 2)},
        {"prose", wordsLine(200000, 0, 0)},
    };
    const struct {
        const char* what;
        bool caretShown;
        std::function<void(TollveraTextView&, const std::function<void()>&)> jump;
    } jumps[] = {
        {"control end", true,
            [](TollveraTextView& jumped, const std::function<void()>& step) {
                QTest::keyClick(&jumped, Qt::Key_End, Qt::ControlModifier);
                step();
            }},
        {"page down", true,
            [](TollveraTextView& jumped, const std::function<void()>& step) {
                for (int i = 0; i < 10; ++i) {
                    QTest::keyClick(&jumped, Qt::Key_PageDown);
                    step();
                }
            }},
        {"a click in the scroll bar", false,
            [](TollveraTextView& jumped, const std::function<void()>& step) {
                // Far along the line, where the rows are guessed: a middle
                // click takes the handle there.
                QScrollBar* bar = jumped.verticalScrollBar();
                QTest::mouseClick(bar, Qt::MiddleButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
                ASSERT_GT(bar->value(), bar->maximum() / 2);
                step();
            }},
    };
    for (const auto& line : lines) {
        for (const auto& jump : jumps) {
            const std::string what = std::string(line.what) + ", " + jump.what;
            SCOPED_TRACE(what);
            showFresh(line.line);
            ViewportFrames watch(*view);
            // Each step's frames until the work between events is done,
            // then those the walks of the rows bring after the last step.
            size_t stepFrom = 0;
            watch.input();
            jump.jump(*view, [&] {
                watch.input();
                settle(false);
                expectSteadyFrames(watch, stepFrom, jump.caretShown, what.c_str());
                stepFrom = watch.frames.size();
            });
            // Then what lies around the view is laid out, and the rows are
            // walked, finding the heights above and below it.
            const size_t lastStep = watch.frames.size() - 1;
            view->setLaysOutAhead(true);
            view->viewport()->update();
            settle(false);
            view->holdRowWalks(false);
            settle(true);
            expectSteadyFrames(watch, lastStep, jump.caretShown, (what + " as the rows are walked").c_str());
            expectRowsKept(watch, 0, what.c_str());
            if (::testing::Test::HasFailure())
                return;
            // Resizes while the rows of the new width are walked, then
            // each shown before the walk begins.
            resizeSteps(watch, jump.caretShown, false, what);
            if (::testing::Test::HasFailure())
                return;
            settle(true);
            resizeSteps(watch, jump.caretShown, true, what);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
