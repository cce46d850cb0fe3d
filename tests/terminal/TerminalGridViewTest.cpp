// The terminal view as a widget: grid arithmetic, the key path, pastes and
// drops, mouse selection, links, the context menu, drawing and repainting
// only what changed.
#include "terminal/TerminalGridView.h"

#include "TerminalTestSupport.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"
#include "support/UrlRecorder.h"
#include "terminal/TerminalGridRenderer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace terminaltest;

namespace
{

// Records the rectangles Qt asks the view to paint.
class RecordingGridView : public TerminalGridView
{
public:
    // Union of every region Qt hands to paintEvent since the test last reset it to an empty
    // QRegion; the repaint tests then ask whether a cell's aligned rectangle is contained in it or
    // merely intersects it.
    QRegion painted;

protected:
    // Records the region first and then lets the base view draw as usual, so grabs and window
    // captures still show the real pixels while the test learns which parts were asked for.
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        TerminalGridView::paintEvent(event);
    }
};

// Fixture with a 30-column, 5-line emulator shown in a view sized to fit it exactly; every byte
// the view would send to the shell is appended to `sent`, which tests clear before each step and
// compare against expected byte strings.
class TerminalGridViewTest : public ::testing::Test
{
protected:
    // The first constructor argument is the column count: SetUp sizes the view for 30 cells
    // across, and elsewhere a 10-column emulator wraps a 13-letter word after its tenth letter.
    TerminalEmulator terminal {30, 5};
    // Declared after the emulator so it is destroyed first, since members are destroyed in reverse
    // order and the view holds a pointer to the emulator.
    RecordingGridView view;
    QByteArray sent;

    // The emulator must be attached before the resize, because a view without one reports a
    // document height of 0.
    void SetUp() override
    {
        view.setEmulator(&terminal);
        // Collects output instead of writing to a process, so key, paste, drop and wheel tests can
        // all read the same buffer.
        view.onInput = [this](const QByteArray& bytes) { sent += bytes; };
        // Black and white are the colours the pixel tests compare against for blank cells and
        // plain text.
        view.setDefaultBackground(Qt::black);
        view.setDefaultForeground(Qt::white);
        // Eight pixels of horizontal inset plus 30 cell widths give exactly 30 columns by the
        // gridSize arithmetic tested below; the height is the document height, 5 cells plus 4
        // pixels of inset.
        view.resize(int(view.cellWidth() * 30 + 8), int(view.documentHeight()));
        // Shown and focused so that key clicks reach the view, and so the cursor is drawn filled
        // as it is with the focus.
        view.show();
        view.setFocus();
    }

    // Centre of a cell in view coordinates, kept as floating point so it lands inside the cell
    // even when the cell width is fractional.
    QPointF centreOf(int line, int column) const { return view.cellRect(line, column).center(); }
    // Rounded for the QTest mouse helpers, which take integer points.
    QPoint pointOf(int line, int column) const { return centreOf(line, column).toPoint(); }

    // Grabbed images are in device pixels, so logical coordinates are scaled by the image's ratio:
    // at ratio 2, the point (10.5, 4) reads pixel (21, 8).
    QColor pixelAt(const QImage& image, QPointF point) const
    {
        const qreal scale = image.devicePixelRatio();
        return image.pixelColor(int(point.x() * scale), int(point.y() * scale));
    }

    // Its `opened` list is where the link tests look for the URLs the view asked to open.
    testsupport::UrlRecorder browser;
};

} // namespace

// Converting between pixels and grid cells, and how the document height follows the line count of
// the current screen.
TEST_F(TerminalGridViewTest, GridSizeAndDocumentHeight)
{
    const qreal cw = view.cellWidth();
    const qreal ch = view.cellHeight();
    // Even a zero-sized area yields a grid of two columns by two rows.
    EXPECT_EQ(view.gridSize(0, 0), (TerminalGridView::GridSize {2, 2}));
    // The 8 horizontal and 4 vertical inset pixels are removed before dividing by the cell size,
    // so 8 + 80 cell widths gives exactly 80 columns.
    EXPECT_EQ(view.gridSize(8 + 80 * cw, 4 + 24 * ch), (TerminalGridView::GridSize {80, 24}));
    // Partial cells are dropped: 80.9 cell widths still give 80 columns and 24.9 cell heights 24
    // rows.
    EXPECT_EQ(view.gridSize(8 + 80.9 * cw, 4 + 24.9 * ch), (TerminalGridView::GridSize {80, 24}));

    // Height is lines times cell height plus the 4 pixels of vertical inset.
    EXPECT_DOUBLE_EQ(view.documentHeight(), 5 * ch + 4);
    // Eight lines on a five-line screen leave three in the scroll-back, so the document grows to 8
    // lines.
    feed(terminal, numberedLines(1, 8));
    EXPECT_DOUBLE_EQ(view.documentHeight(), 8 * ch + 4) << "three lines went to the scroll-back";
    // Switching to the alternate screen shrinks the document back to the screen's 5 lines.
    feed(terminal, "\x1b[?1049h");
    EXPECT_DOUBLE_EQ(view.documentHeight(), 5 * ch + 4) << "the alternate screen has no scroll-back";

    // A view with no emulator has no height and maps any point to the first cell.
    TerminalGridView empty;
    EXPECT_EQ(empty.documentHeight(), 0);
    EXPECT_EQ(empty.gridPosition({50, 50}), (TerminalGridPosition {0, 0}));
}

// Cell size and baseline come from the font's metrics, checked after setting a 24-point font.
TEST_F(TerminalGridViewTest, MetricsFollowTheFont)
{
    const QFont font = fontOfSize(view.terminalFont(), 24);
    view.setTerminalFont(font);
    const QFontMetricsF metrics(font);
    // A cell is as wide as the advance of the digit zero.
    EXPECT_DOUBLE_EQ(view.cellWidth(), metrics.horizontalAdvance("0"));
    // Height rounds ascent plus descent plus leading up and adds one pixel: for example 18.4 + 4.6
    // + 0 = 23 gives 24.
    EXPECT_DOUBLE_EQ(
        view.cellHeight(), std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 1);
    // The baseline sits this many pixels above the cell's bottom; the drawing test below places
    // text at kTopInset + cellHeight - baselineOffset.
    EXPECT_DOUBLE_EQ(view.baselineOffset(), std::ceil(metrics.descent()));
    // The bold face keeps the size of the regular face.
    EXPECT_EQ(sizeOfFont(view.boldFont()), 24);
    EXPECT_EQ(view.boldFont().weight(), QFont::Bold);
}

// Keys typed into the view: control letters, cursor keys in both cursor modes, the command
// handler, Escape with a selection, and a missing receiver.
TEST_F(TerminalGridViewTest, KeyPath)
{
    // Control-C goes out as byte 3, a plain letter as itself and Tab as a tab character.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_X);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(sent, QByteArray("\x03x\t"));
    // Tab must not move the focus to the next widget, since the shell needs it for completion.
    EXPECT_EQ(view.window()->focusWidget(), &view) << "Tab goes to the shell, not to the next widget";

    sent.clear();
    // In application cursor mode the Up key sends ESC O A; after the mode is reset it sends ESC [
    // A, and both end up in `sent` in that order.
    feed(terminal, "\x1b[?1h");
    QTest::keyClick(&view, Qt::Key_Up);
    feed(terminal, "\x1b[?1l");
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(sent, QByteArray("\x1bOA\x1b[A"));

    // The command handler sees keys first.
    sent.clear();
    // Counts every key the handler sees; it claims only T, so T is swallowed and U still goes to
    // the shell.
    int seen = 0;
    view.keyCommandHandler = [&](QKeyEvent* event) {
        ++seen;
        return event->key() == Qt::Key_T;
    };
    QTest::keyClick(&view, Qt::Key_T);
    QTest::keyClick(&view, Qt::Key_U);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(sent, QByteArray("u"));

    // Escape first only clears a selection; typing also clears it.
    sent.clear();
    // The first Escape only clears the selection and sends nothing; the second, with no selection
    // left, is sent as ESC.
    view.setSelection(TerminalGridSelection {{0, 0}, {0, 3}});
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.selection());
    QTest::keyClick(&view, Qt::Key_Escape);
    view.setSelection(TerminalGridSelection {{0, 0}, {0, 3}});
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_FALSE(view.selection());
    // The literal is split in two because "\x1ba" would be read as one hex escape and swallow the
    // letter.
    EXPECT_EQ(sent,
        QByteArray("\x1b"
                   "a"));

    // Nothing is sent without a receiver.
    view.onInput = nullptr;
    // With onInput null the key must simply be dropped; the test only checks that this does not
    // crash.
    QTest::keyClick(&view, Qt::Key_B);
}

// Keys with modifiers map to the byte sequences xterm uses, such as the ;5 parameter for Control
// and ;6 for Control-Shift.
TEST_F(TerminalGridViewTest, KeyEventsReachTheShellAsXtermSendsThem)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes;
    } cases[] = {
        {Qt::Key_Left, Qt::ControlModifier, "\x1b[1;5D"},
        {Qt::Key_Delete, Qt::ControlModifier, "\x1b[3;5~"},
        {Qt::Key_B, Qt::AltModifier,
            "\x1b"
            "b"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z"},
        {Qt::Key_F1, {}, "\x1bOP"},
        {Qt::Key_F5, {}, "\x1b[15~"},
        {Qt::Key_PageUp, {}, "\x1b[5~"},
        // A command chord on a cursor key still reaches the shell.
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "\x1b[1;6C"},
    };
    // Each case clears the buffer first, so a key that sent nothing would show as an empty
    // mismatch.
    for (const auto& c : cases) {
        sent.clear();
        QTest::keyClick(&view, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(sent, c.bytes) << c.key;
    }
    // Shift-Tab arrives as Backtab and is sent as CSI Z rather than moving the focus backwards.
    EXPECT_EQ(view.window()->focusWidget(), &view) << "Shift-Tab stays in the terminal";

    // They also claim the window's shortcuts.
    QKeyEvent f5(QEvent::ShortcutOverride, Qt::Key_F5, Qt::NoModifier);
    // The event is marked ignored before it is sent, so an accepted state afterwards means the
    // view claimed F5 ahead of any window shortcut.
    f5.ignore();
    QApplication::sendEvent(&view, &f5);
    EXPECT_TRUE(f5.isAccepted());
}

// Shift with the page keys scrolls the enclosing scroll area on the main screen and goes to the
// program on the alternate screen; the wheel follows the same split.
TEST_F(TerminalGridViewTest, ShiftPageKeysScrollAndTheWheelSendsArrowsOnTheAlternateScreen)
{
    // The view lives inside a scroll area whose vertical bar is what Shift-PageUp and friends
    // move; the area takes ownership of the view through setWidget, so it is created with new.
    QScrollArea area;
    TerminalGridView* grid = new TerminalGridView;
    grid->setEmulator(&terminal);
    grid->onInput = [this](const QByteArray& bytes) { sent += bytes; };
    area.setWidget(grid);
    area.resize(300, 100);
    // A 1000-pixel view in a 100-pixel area gives the bar a range; a fixed page step of 60 makes
    // the expected values exact.
    grid->resize(280, 1000);
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    bar->setPageStep(60);
    bar->setValue(500);

    // One page up from 500 is 500 - 60 = 440, and one page down returns to 500.
    QTest::keyClick(grid, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 440);
    QTest::keyClick(grid, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 500);
    // Shift-Home jumps to the top and Shift-End to the bar's maximum.
    QTest::keyClick(grid, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(grid, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(sent.isEmpty()) << "the shell never sees them";

    // The alternate screen has no scroll-back: the program gets the keys
    // with the Shift parameter, and the view does not move.
    feed(terminal, "\x1b[?1049h");
    // The bar is moved away from its ends so that any scrolling by the keys below would change its
    // value.
    bar->setValue(500);
    const int before = bar->value();
    const struct {
        Qt::Key key;
        QByteArray bytes;
    } programKeys[] = {{Qt::Key_PageUp, "\x1b[5;2~"}, {Qt::Key_PageDown, "\x1b[6;2~"},
        {Qt::Key_Home, "\x1b[1;2H"}, {Qt::Key_End, "\x1b[1;2F"}};
    // Each key's shortcut override must be accepted so a window shortcut cannot take it, and the
    // press must send the key with the Shift parameter 2.
    for (const auto& [key, bytes] : programKeys) {
        sent.clear();
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ShiftModifier);
        override.ignore();
        QApplication::sendEvent(grid, &override);
        EXPECT_TRUE(override.isAccepted()) << bytes.toStdString();
        QTest::keyClick(grid, key, Qt::ShiftModifier);
        EXPECT_EQ(sent, bytes);
    }
    EXPECT_EQ(bar->value(), before);
    sent.clear();
    // Leaving the alternate screen brings back scroll-back, so the same key scrolls one page
    // again.
    feed(terminal, "\x1b[?1049l");
    QTest::keyClick(grid, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_TRUE(sent.isEmpty()) << "back on the main screen the keys scroll again";
    EXPECT_EQ(bar->value(), before - 60);

    // Sends a vertical wheel event with the given angle delta, where 120 is one notch, and returns
    // whether the view accepted it.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(20, 20), grid->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid, &event);
        return event.isAccepted();
    };
    // The main screen scrolls its scroll-back: the wheel is the scroll area's.
    EXPECT_FALSE(wheel(-120));
    EXPECT_TRUE(sent.isEmpty());

    feed(terminal, "\x1b[?1049h");
    // On the alternate screen one notch up becomes three Up arrows.
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(sent, QByteArray("\x1b[A\x1b[A\x1b[A")) << "three lines per notch";
    sent.clear();
    // In application cursor mode the arrows use ESC O; two half notches of -60 together send the
    // three Down arrows of one full notch.
    feed(terminal, "\x1b[?1h");
    EXPECT_TRUE(wheel(-60));
    EXPECT_TRUE(wheel(-60));
    EXPECT_EQ(sent, QByteArray("\x1bOB\x1bOB\x1bOB")) << "half notches add up";
}

// Control-Shift chords act on the clipboard and never reach the shell.
TEST_F(TerminalGridViewTest, CommandChordsCopyAndPasteButSendNothing)
{
    feed(terminal, "hello world");
    view.setSelection(TerminalGridSelection {{0, 0}, {0, 4}});
    // Columns 0 through 4 of "hello world" are copied as "hello".
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
    EXPECT_TRUE(view.selection()) << "copying keeps the selection";
    // A Control-Shift chord with no command still sends nothing.
    QTest::keyClick(&view, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(sent.isEmpty());

    // In bracketed paste mode both the CR LF pair and the lone LF become one CR each, and the text
    // is wrapped in the ESC [200~ and ESC [201~ markers.
    QGuiApplication::clipboard()->setText("a\r\nb\n");
    feed(terminal, "\x1b[?2004h");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sent, QByteArray("\x1b[200~a\rb\r\x1b[201~"));
    EXPECT_TRUE(view.selection()) << "pasting keeps the selection";

    // A key that goes to the shell claims the shortcut, a command chord does not.
    QKeyEvent controlW(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier, "\x17");
    // Control-W alone is a key the shell receives, so its override is accepted.
    QApplication::sendEvent(&view, &controlW);
    EXPECT_TRUE(controlW.isAccepted());
    QKeyEvent commandW(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "\x17");
    // Ignored before sending: left unaccepted, the Control-Shift chord stays free for the window's
    // shortcuts.
    commandW.ignore();
    QApplication::sendEvent(&view, &commandW);
    EXPECT_FALSE(commandW.isAccepted());
}

// Dropped local files are typed as shell-escaped paths, each followed by a space; drags without
// local files are refused.
TEST_F(TerminalGridViewTest, DroppedFilesAreTypedAsEscapedPaths)
{
    // Two local paths and one web address: only the two paths are typed, with the space and the
    // parentheses backslash-escaped.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/My File.txt"), QUrl::fromLocalFile("/tmp/b(1)"),
        QUrl("https://example.com/x")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The view offers copy even though the drag allowed both copy and move.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &drop);
    EXPECT_EQ(sent, QByteArray("/tmp/My\\ File.txt /tmp/b\\(1\\) "));

    sent.clear();
    // Text plus a non-file URL holds no local file, so the drag is refused and a drop sends
    // nothing.
    QMimeData text;
    text.setText("/tmp/x");
    text.setUrls({QUrl("https://example.com/x")});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDropEvent notFiles(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &notFiles);
    EXPECT_TRUE(sent.isEmpty());
}

// Text pasted from the clipboard or the primary selection is filtered in plain mode and passed
// through framed in bracketed mode, while dropped paths stay quoted in both.
TEST_F(TerminalGridViewTest, PastesCannotTypeControlsUnlessBracketedAndDropsKeepTheirQuoting)
{
    // Every way text arrives, each with its own source.
    const std::function<void(const QString&)> paths[] = {
        [&](const QString& text) {
            // The clipboard path, pasted with Control-Shift-V.
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        },
        [&](const QString& text) {
            // The primary selection path, pasted with a middle click.
            TerminalGridView::setPrimarySelectionText(text);
            QTest::mouseClick(&view, Qt::MiddleButton, {}, pointOf(1, 2));
        },
    };
    // Plain mode turns LF into CR and drops ESC, other C0 controls except tab and CR, DEL and the
    // two C1 controls, keeping the rest of each sequence; bracketed mode keeps the controls but
    // removes an embedded end marker entirely, so the paste cannot close the bracket early.
    const struct {
        QString text;
        QByteArray plain; // the program did not ask for bracketed paste
        QByteArray bracketed; // between ESC [ 200 ~ and ESC [ 201 ~
    } cases[] = {
        {"one\ntwo \x1b[201~ three", "one\rtwo [201~ three", "one\rtwo  three"},
        {"a\tb\r\nc\x03"
         "d\x1a\x7f",
            "a\tb\rcd",
            "a\tb\rc\x03"
            "d\x1a\x7f"},
        {QString::fromUtf8("x\u009b2J\u0085y \u00e9"), "x2Jy \xc3\xa9",
            "x\xc2\x9b"
            "2J\xc2\x85y \xc3\xa9"},
    };
    // Each case is run in both modes on both paths; framed() adds the bracket markers only when
    // the mode is on.
    for (const bool bracketed : {false, true}) {
        feed(terminal, bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
        const auto framed
            = [&](const QByteArray& bytes) { return bracketed ? "\x1b[200~" + bytes + "\x1b[201~" : bytes; };
        for (const auto& c : cases) {
            for (size_t path = 0; path < std::size(paths); ++path) {
                sent.clear();
                paths[path](c.text);
                EXPECT_EQ(sent, framed(bracketed ? c.bracketed : c.plain))
                    << c.text.toStdString() << " path " << path << " bracketed " << bracketed;
            }
        }
        // A dropped path keeps its quoting: its control characters are
        // written out, so none is lost.
        sent.clear();
        // A newline and a C1 control in a file name are written in the $'\x..' form, byte by byte
        // in UTF-8, so the typed path still names the same file, and neither filter touches it.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QString::fromUtf8("/tmp/a\nb\u0085c")),
            QUrl::fromLocalFile("/tmp/My File")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &drop);
        EXPECT_EQ(sent, framed("/tmp/a$'\\x0a'b$'\\xc2\\x85'c /tmp/My\\ File ")) << bracketed;
    }
}

// Drag, click, word and line selection with the mouse, including the drag anchor kept while the
// button is down.
TEST_F(TerminalGridViewTest, MouseSelection)
{
    feed(terminal, "ls /usr/local/bin-old x\r\nsecond line");
    // Dragging backwards puts the earlier cell first.
    QTest::mousePress(&view, Qt::LeftButton, {}, pointOf(1, 5));
    // A press alone records the anchor cell but makes no selection yet.
    EXPECT_EQ(view.dragAnchor(), (TerminalGridPosition {1, 5}));
    QTest::mouseMove(&view, pointOf(0, 3));
    // Releasing above and to the left of the anchor still yields a selection with the earlier cell
    // first, and clears the anchor.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, pointOf(0, 3));
    EXPECT_EQ(view.selection(), (TerminalGridSelection {{0, 3}, {1, 5}}));
    EXPECT_FALSE(view.dragAnchor());
    // Rows are joined with a newline; the selection ends on column 5, after "second".
    EXPECT_EQ(view.selectedText(), QString("/usr/local/bin-old x\nsecond"));

    // A plain click removes the selection.
    QTest::mouseClick(&view, Qt::LeftButton, {}, pointOf(2, 3));
    // A press and release on one cell clears the selection rather than selecting a single cell.
    EXPECT_FALSE(view.selection());

    // The default word characters include slash, dot and dash, so the whole path is one word.
    view.selectWord(centreOf(0, 8));
    EXPECT_EQ(view.selectedText(), QString("/usr/local/bin-old"));
    view.selectWord(centreOf(0, 2));
    EXPECT_FALSE(view.selection()) << "a blank is no word";
    // With only underscore besides letters and digits, the run around column 8 is just "local".
    view.setWordCharacters("_");
    view.selectWord(centreOf(0, 8));
    EXPECT_EQ(view.selectedText(), QString("local"));

    // A line selection covers every cell; copying drops the trailing blanks.
    view.selectLine(centreOf(4, 3));
    EXPECT_EQ(view.selection(), (TerminalGridSelection {{4, 0}, {4, 29}}));
    EXPECT_EQ(view.selectedText(), std::nullopt);
    // Column 30 lies past the last cell, yet the line under the point is still selected, and
    // copying drops its trailing blanks.
    view.selectLine(centreOf(1, 30));
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second line");

    // A double click selects the word and leaves no drag anchor behind.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, pointOf(1, 2));
    EXPECT_EQ(view.selectedText(), QString("second"));
    EXPECT_FALSE(view.dragAnchor());
}

// A drag ending inside a character that spans several cells is widened to the whole character at
// both ends.
TEST_F(TerminalGridViewTest, DraggingNeverSplitsACharacterSpreadOverCells)
{
    // A, a flag's two regional indicators (cells 1 and 2), B, a thumb (4, 5)
    // and its skin tone (6, 7), C: a drag from the thumb's right half to the
    // second indicator takes both characters whole.
    feed(terminal,
        "A\xf0\x9f\x87\xba\xf0\x9f\x87\xb8"
        "B\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
        "C");
    // From the thumb's right half (5) back to the second indicator (2): the start grows to the
    // flag's first cell 1 and the end to the skin tone's last cell 7.
    QTest::mousePress(&view, Qt::LeftButton, {}, pointOf(0, 5));
    QTest::mouseMove(&view, pointOf(0, 2));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, pointOf(0, 2));
    EXPECT_EQ(view.selection(), (TerminalGridSelection {{0, 1}, {0, 7}}));
    EXPECT_EQ(view.selectedText(),
        QString::fromUtf8("\xf0\x9f\x87\xba\xf0\x9f\x87\xb8"
                          "B\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"));
}

// A third press soon after a double click selects the whole line; a late one is a plain click.
TEST_F(TerminalGridViewTest, TripleClickSelectsTheLine)
{
    feed(terminal, "one two");
    const QPointF at = centreOf(0, 1);
    // Sends a left-button event at one point with a chosen timestamp, so the test controls the
    // intervals between clicks instead of relying on the clock.
    const auto send = [&](QEvent::Type type, ulong time) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        event.setTimestamp(time);
        QApplication::sendEvent(&view, &event);
    };
    // The platform's double-click interval, used below to place a press just past it.
    const ulong interval = ulong(QApplication::doubleClickInterval());
    // Press, release, press with its double-click event, release: the double click at 1020 selects
    // the word "one".
    send(QEvent::MouseButtonPress, 1000);
    send(QEvent::MouseButtonRelease, 1010);
    send(QEvent::MouseButtonPress, 1020);
    send(QEvent::MouseButtonDblClick, 1020);
    send(QEvent::MouseButtonRelease, 1030);
    EXPECT_EQ(view.selectedText(), QString("one"));
    // A third press 20 ms after the double click, within the interval, selects the line; trailing
    // blanks are not copied.
    send(QEvent::MouseButtonPress, 1040);
    send(QEvent::MouseButtonRelease, 1050);
    EXPECT_EQ(view.selectedText(), QString("one two"));
    EXPECT_FALSE(view.dragAnchor());

    // Too late after the double click: a plain click.
    send(QEvent::MouseButtonPress, 2000);
    send(QEvent::MouseButtonDblClick, 2000);
    // One millisecond past the interval after the double click, the press is a plain click and
    // clears the selection.
    send(QEvent::MouseButtonPress, 2000 + interval + 1);
    EXPECT_FALSE(view.selection());
}

// A selection moves up by the number of scroll-back lines dropped since it was last adjusted.
TEST_F(TerminalGridViewTest, SelectionFollowsDroppedScrollback)
{
    terminal.setScrollbackLimit(5);
    feed(terminal, numberedLines(1, 9)); // 4 lines in the scroll-back
    view.setSelection(TerminalGridSelection {{2, 0}, {3, 0}});
    EXPECT_EQ(view.selectedText(), QString("3\n4"));
    feed(terminal, "\r\n10\r\n11\r\n12"); // 7 scrolled, 2 dropped
    view.adjustSelectionForDroppedScrollback();
    EXPECT_EQ(view.selection(), (TerminalGridSelection {{0, 0}, {1, 0}}));
    EXPECT_EQ(view.selectedText(), QString("3\n4"));
    // The view keeps the dropped count it last applied, so adjusting again without new drops
    // leaves the selection where it is.
    view.adjustSelectionForDroppedScrollback();
    EXPECT_EQ(view.selection(), (TerminalGridSelection {{0, 0}, {1, 0}})) << "counted once";

    // A new emulator starts from its own count.
    TerminalEmulator other(20, 5);
    // This emulator has already dropped lines; attaching it sets the baseline to its current
    // count, so the old drops do not shift or clear the selection.
    other.setScrollbackLimit(1);
    feed(other, numberedLines(1, 9));
    view.setEmulator(&other);
    EXPECT_EQ(view.selectionScrollbackBaseline(), other.droppedScrollbackLineCount());
    view.adjustSelectionForDroppedScrollback();
    EXPECT_TRUE(view.selection());
    // Points the view back at the fixture's emulator, because `other` is destroyed at the end of
    // this test while the view lives on until teardown.
    view.setEmulator(&terminal);
}

// Control-click opens the address under the pointer and otherwise behaves as a plain click.
TEST_F(TerminalGridViewTest, LinksOpenWithControlClick)
{
    feed(terminal, "go https://a.example/p now\r\n😀 https://a.example/q");
    EXPECT_EQ(view.linkAtPoint(centreOf(0, 5)), QUrl("https://a.example/p"));
    EXPECT_EQ(view.linkAtPoint(centreOf(0, 1)), std::nullopt);
    EXPECT_EQ(view.linkAtPoint(centreOf(1, 8)), QUrl("https://a.example/q"))
        << "after a wide non-BMP character";

    // A selection elsewhere and no focus, to show that opening a link touches neither.
    view.setSelection(TerminalGridSelection {{1, 0}, {1, 2}});
    view.clearFocus();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, pointOf(0, 5));
    EXPECT_EQ(browser.opened, QList<QUrl> {QUrl("https://a.example/p")});
    EXPECT_TRUE(view.selection()) << "opening a link leaves the selection";
    EXPECT_FALSE(view.hasFocus()) << "and the focus";

    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, pointOf(0, 1));
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_FALSE(view.selection()) << "Control-click off a link is a plain click";
}

// The context menu's items, its swatch submenu with the current one checked, and its actions with
// and without callbacks.
TEST_F(TerminalGridViewTest, ContextMenu)
{
    // Swatches come from the shared preferences in this order, Blue then Red.
    PreferencesStore::shared().colorSwatches = {{"Blue", QColor(0, 0, 255)}, {"Red", QColor(255, 0, 0)}};
    feed(terminal, "go https://a.example/p now");
    // The outer optional stays empty until the callback runs; an inner nullopt is the Clear item.
    std::optional<std::optional<QString>> picked;
    int cleared = 0;
    view.onBackgroundSwatchPicked = [&](std::optional<QString> name) { picked = name; };
    // The view asks for the current swatch when building the menu, so Red comes out checked.
    view.currentBackgroundSwatch = [] { return QString("Red"); };
    view.onClearHistory = [&] { ++cleared; };

    // Lists item titles with separators shown as "-", so whole menus compare as one list.
    const auto titles = [](QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list << (action->isSeparator() ? "-" : action->text());
        return list;
    };
    // menuForPoint hands the menu to the caller, held here by unique_ptr.
    std::unique_ptr<QMenu> plain(view.menuForPoint(centreOf(0, 0)));
    EXPECT_EQ(titles(plain.get()),
        QStringList({"Paste", "Select All", "-", "Background Color", "-", "Clear History"}));
    // Item 3 of the plain menu is Background Color, whose submenu holds the swatches.
    QMenu* swatches = plain->actions()[3]->menu();
    ASSERT_TRUE(swatches);
    EXPECT_EQ(titles(swatches), QStringList({"Blue", "Red", "-", "Clear"}));
    EXPECT_FALSE(swatches->actions()[0]->isChecked());
    EXPECT_TRUE(swatches->actions()[1]->isChecked());
    swatches->actions()[0]->trigger();
    EXPECT_EQ(picked, std::optional<QString>("Blue"));
    swatches->actions()[3]->trigger();
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, std::nullopt) << "Clear";
    // Item 5 is Clear History.
    plain->actions()[5]->trigger();
    EXPECT_EQ(cleared, 1);

    // Over an address, Open Link, Copy Link and a separator come before the plain items, which
    // shifts their indexes by three.
    std::unique_ptr<QMenu> onLink(view.menuForPoint(centreOf(0, 6)));
    EXPECT_EQ(titles(onLink.get()),
        QStringList({"Open Link", "Copy Link", "-", "Paste", "Select All", "-", "Background Color", "-",
            "Clear History"}));
    onLink->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://a.example/p");
    onLink->actions()[0]->trigger();
    EXPECT_EQ(browser.opened, QList<QUrl> {QUrl("https://a.example/p")});

    // Without callbacks the menu still works and does nothing.
    TerminalGridView bare;
    // A view with no callbacks and no emulator still builds the menu; the swatch, Clear History
    // and Select All items are triggered only to show that nothing crashes.
    std::unique_ptr<QMenu> menu(bare.menuForPoint({0, 0}));
    menu->actions()[3]->menu()->actions()[0]->trigger();
    menu->actions()[5]->trigger();
    menu->actions()[1]->trigger();
}

// Mouse selections become the primary selection, a middle click pastes it, and the menu's Copy,
// Paste and Select All act on the clipboard and the selection.
TEST_F(TerminalGridViewTest, SelectionIsThePrimarySelectionAndTheMenuCopiesPastesAndSelectsAll)
{
    // Through QClipboard's selection where the platform has one (X11,
    // Wayland); the offscreen platform has none and the view keeps it.
    const auto primary = [] {
        // Reads the system's primary selection where the platform offers one, and otherwise the
        // view's own copy of it.
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection)
                                              : TerminalGridView::primarySelectionText();
    };
    feed(terminal, "hello world   \r\nnext");
    // A drag over columns 0 to 4 makes "hello" the primary selection, and the double click then
    // replaces it with "world".
    QTest::mousePress(&view, Qt::LeftButton, {}, pointOf(0, 0));
    QTest::mouseMove(&view, pointOf(0, 4));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, pointOf(0, 4));
    EXPECT_EQ(primary(), "hello");
    QTest::mouseDClick(&view, Qt::LeftButton, {}, pointOf(0, 8));
    EXPECT_EQ(primary(), "world");

    // A middle click pastes it by the paste rules, and leaves it as it is.
    feed(terminal, "\x1b[?2004h");
    // The clipboard holds other text, so the pasted "world" shows that the middle click uses the
    // primary selection.
    QGuiApplication::clipboard()->setText("clipboard");
    QTest::mouseClick(&view, Qt::MiddleButton, {}, pointOf(1, 2));
    // The primary text goes through the same bracketed framing as any paste, and the selection on
    // "world" stays.
    EXPECT_EQ(sent, QByteArray("\x1b[200~world\x1b[201~"));
    EXPECT_EQ(view.selection(), (TerminalGridSelection {{0, 6}, {0, 10}}));

    // Finds a menu item by title, or null when it is absent.
    const auto action = [](QMenu* menu, const QString& title) {
        for (QAction* a : menu->actions()) {
            if (a->text() == title)
                return a;
        }
        return static_cast<QAction*>(nullptr);
    };
    // With a selection, Copy is the menu's first item and copies "world".
    std::unique_ptr<QMenu> menu(view.menuForPoint(centreOf(1, 0)));
    ASSERT_TRUE(action(menu.get(), "Copy"));
    EXPECT_EQ(menu->actions()[0]->text(), "Copy");
    action(menu.get(), "Copy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "world");

    sent.clear();
    // The menu's Paste takes the clipboard, with LF turned into CR inside the brackets.
    QGuiApplication::clipboard()->setText("a\nb");
    action(menu.get(), "Paste")->trigger();
    EXPECT_EQ(sent, QByteArray("\x1b[200~a\rb\x1b[201~"));

    // Select All copies both lines without the three trailing blanks of the first, and also
    // becomes the primary selection.
    action(menu.get(), "Select All")->trigger();
    EXPECT_EQ(view.selectedText(), QString("hello world\nnext"));
    EXPECT_EQ(primary(), "hello world\nnext");

    // With no selection Copy is left out, and with an empty clipboard Paste is disabled.
    QGuiApplication::clipboard()->clear();
    view.clearSelection();
    std::unique_ptr<QMenu> bare(view.menuForPoint(centreOf(1, 0)));
    EXPECT_FALSE(action(bare.get(), "Copy")) << "no selection, nothing to copy";
    EXPECT_FALSE(action(bare.get(), "Paste")->isEnabled()) << "nothing to paste";
}

// How a cell's foreground and background are chosen from its flags, the link state and the style.
TEST(TerminalGridRendererColors, RunColours)
{
    // The style keeps a pointer to this palette, so the array must outlive every call below.
    const std::array<QColor, 256> palette {};
    TerminalGridStyle style;
    style.defaultForeground = Qt::white;
    style.defaultBackground = Qt::black;
    style.linkColor = Qt::cyan;
    style.palette = &palette;
    using F = TerminalCellFlags;
    // An 'x' in default colours with the given flags and optional foreground.
    const auto cell = [](uint8_t flags, TerminalColor fg = TerminalColor::defaultForeground()) {
        return TerminalCell {U'x', fg, TerminalColor::defaultBackground(), {flags}};
    };
    const auto colors = [&](const TerminalCell& c, bool link = false) {
        return TerminalGridRenderer::runColors(c, link, style);
    };
    // A plain cell is white on black.
    EXPECT_EQ(colors(cell(0)), std::pair(QColor(Qt::white), QColor(Qt::black)));
    // Inverse swaps the two colours.
    EXPECT_EQ(colors(cell(F::Inverse)), std::pair(QColor(Qt::black), QColor(Qt::white)));
    // Dim lowers the foreground's alpha to 0.6.
    EXPECT_EQ(colors(cell(F::Dim)).first.alphaF(), 0.6f);
    // With inverse and dim, the swapped foreground, black, is the one dimmed.
    EXPECT_EQ(colors(cell(F::Inverse | F::Dim)).first, QColor::fromRgbF(0, 0, 0, 0.6f));
    // In a link, the link colour replaces the foreground.
    EXPECT_EQ(colors(cell(0), true).first, QColor(Qt::cyan));
    // The link colour is applied before the swap, so with inverse it becomes the background.
    EXPECT_EQ(colors(cell(F::Inverse), true).second, QColor(Qt::cyan)) << "link colour, then inverse";
    // A direct RGB foreground is used as given.
    EXPECT_EQ(colors(cell(0, TerminalColor::rgb(1, 2, 3))).first, QColor(1, 2, 3));
}

// Painted pixels for background colours, inverse, underline, the cursor with and without focus, a
// hidden cursor and the selection.
TEST_F(TerminalGridViewTest, DrawsBackgroundsUnderlinesSelectionAndCursor)
{
    view.setCursorColor(Qt::green);
    view.setSelectionColor(Qt::blue);
    // Row 0: blanks on red; row 1: underlined blanks; row 2: inverse blanks.
    feed(terminal, "\x1b[41m   \x1b[m\r\n\x1b[4m   \x1b[m\r\n\x1b[7m   \x1b[m\r\n\x1b[2;20H");
    QImage image = view.grab().toImage();
    // SGR 41 picks palette entry 1 for the background of the first three cells.
    const QColor red = view.paletteColor(1);
    EXPECT_EQ(pixelAt(image, centreOf(0, 1)).rgb(), red.rgb());
    // Column 4 lies past the coloured blanks and keeps the default black.
    EXPECT_EQ(pixelAt(image, centreOf(0, 4)), QColor(Qt::black));
    // Inverse blanks fill the cell with the default foreground.
    EXPECT_EQ(pixelAt(image, centreOf(2, 1)), QColor(Qt::white)) << "inverse fills with the foreground";
    // The underline lies between the baseline and the cell's bottom.
    const QRectF underlined = view.cellRect(1, 1);
    // Scans in half-pixel steps from the baseline down to the cell's bottom for any white pixel of
    // the underline.
    bool underline = false;
    for (qreal y = underlined.bottom() - view.baselineOffset(); y < underlined.bottom(); y += 0.5)
        underline = underline || pixelAt(image, {underlined.center().x(), y}) == QColor(Qt::white);
    EXPECT_TRUE(underline);
    // Column 5 was never underlined.
    EXPECT_EQ(pixelAt(image, centreOf(1, 5)), QColor(Qt::black));

    // The cursor block (80 % green over black) is filled with the focus and
    // an outline without it.
    const QColor block = pixelAt(image, centreOf(1, 19));
    EXPECT_GT(block.green(), 150);
    EXPECT_LT(block.red(), 10);
    // Without the focus the cell's centre stays black and only the block's edges are green.
    view.clearFocus();
    image = view.grab().toImage();
    EXPECT_EQ(pixelAt(image, centreOf(1, 19)), QColor(Qt::black));
    const QRectF cursorCell = view.cellRect(1, 19);
    EXPECT_GT(pixelAt(image, {cursorCell.center().x(), cursorCell.top() + 0.5}).green(), 150);
    EXPECT_GT(pixelAt(image, {cursorCell.left() + 0.5, cursorCell.center().y()}).green(), 150);
    view.setFocus();
    // Once the cursor is hidden, its cell shows plain background.
    feed(terminal, "\x1b[?25l");
    image = view.grab().toImage();
    EXPECT_EQ(pixelAt(image, centreOf(1, 19)), QColor(Qt::black));

    // A one-cell selection paints that cell in the selection colour while its neighbour keeps the
    // red background.
    view.setSelection(TerminalGridSelection {{0, 1}, {0, 1}});
    image = view.grab().toImage();
    EXPECT_EQ(pixelAt(image, centreOf(0, 1)), QColor(Qt::blue));
    EXPECT_EQ(pixelAt(image, centreOf(0, 0)).rgb(), red.rgb());
}

// Strike-through, concealed text, the cursor shapes set by escape sequences, and the pointer shape
// over links.
TEST_F(TerminalGridViewTest, DrawsStrikeThroughConcealCursorShapesAndThePointer)
{
    view.setCursorColor(Qt::green);
    // Row 0: struck blanks; row 1: concealed letters; row 2: a link.
    feed(terminal, "\x1b[9m   \x1b[m\r\n\x1b[8mXXX\x1b[m\r\nsee https://a.example/x\x1b[1;20H");
    // True when any half-pixel sample inside the cell is pure white, meaning something was drawn
    // in the foreground.
    const auto anyWhite = [&](const QImage& image, int line, int column) {
        const QRectF cell = view.cellRect(line, column);
        for (qreal y = cell.top(); y < cell.bottom(); y += 0.5) {
            for (qreal x = cell.left(); x < cell.right(); x += 0.5) {
                if (pixelAt(image, {x, y}) == QColor(Qt::white))
                    return true;
            }
        }
        return false;
    };
    QImage image = view.grab().toImage();
    EXPECT_TRUE(anyWhite(image, 0, 1)) << "the strike-through line";
    const QRectF struck = view.cellRect(0, 1);
    // A pixel just above the bottom stays black, so the line is drawn higher up and is no
    // underline.
    EXPECT_EQ(pixelAt(image, {struck.center().x(), struck.bottom() - 1}), QColor(Qt::black))
        << "not an underline";
    // Concealed letters leave their cells blank.
    EXPECT_FALSE(anyWhite(image, 1, 1)) << "concealed text is not drawn";

    // The shapes a program asks for with CSI n SP q, on cell (0, 19).
    const QRectF cell = view.cellRect(0, 19);
    // Grabs afresh on every call, so each shape change fed before it shows.
    const auto green = [&](QPointF point) { return pixelAt(view.grab().toImage(), point).green() > 150; };
    const QPointF centre = cell.center();
    const QPointF bottom(cell.center().x(), cell.bottom() - 0.5);
    const QPointF left(cell.left() + 0.5, cell.center().y());
    // Parameter 4 asks for an underline cursor: green at the bottom, none at the centre.
    feed(terminal, "\x1b[4 q");
    EXPECT_TRUE(green(bottom));
    EXPECT_FALSE(green(centre)) << "underline";
    // Parameter 6 asks for a bar: green at the left edge, none at the centre.
    feed(terminal, "\x1b[6 q");
    EXPECT_TRUE(green(left));
    EXPECT_FALSE(green(centre)) << "bar";
    // An empty parameter returns to the block, which fills the centre.
    feed(terminal, "\x1b[ q");
    EXPECT_TRUE(green(centre)) << "block again";
    EXPECT_EQ(terminal.cursorStyle(), TerminalEmulator::CursorStyle::Block);
    EXPECT_EQ(screenLines(terminal)[0], "") << "the sequences print nothing";

    QTest::mouseMove(&view, pointOf(2, 8));
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&view, pointOf(2, 1));
    EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);
}

// Link marks are cached per line; painting and pointer moves reuse them until the line's text
// changes.
TEST_F(TerminalGridViewTest, LinksAreSearchedOnceUntilTheirRowsChange)
{
    feed(terminal, "go https://a.example/p now\r\nplain text");
    // Rendering into an image runs a full paint, which fills the cache.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    const int searched = view.linkCache().searches();
    // Only the line holding an address is searched.
    EXPECT_EQ(searched, 1) << "only the line with an address";
    view.render(&image);
    EXPECT_EQ(view.linkCache().searches(), searched) << "a repaint of the same text searches nothing";

    // The pointer's shape comes from the same marks.
    QTest::mouseMove(&view, pointOf(0, 5));
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&view, pointOf(1, 2));
    EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(view.linkCache().searches(), searched);

    // Output moves the address: its line is searched again, and the pointer,
    // still over the same cell, finds the address gone from under it.
    feed(terminal, "\x1b[1;1H\x1b[2Kgo now to https://a.example/p");
    view.updateChangedLines();
    // "go now to " takes columns 0 to 9, so column 5 is now plain text and column 12 lies in the
    // address starting at column 10.
    QTest::mouseMove(&view, pointOf(0, 5));
    EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(&view, pointOf(0, 12));
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    view.render(&image);
    // Only the rewritten line is searched again.
    EXPECT_EQ(view.linkCache().searches(), searched + 1);
}

// Only changed lines and the cursor's cells are repainted, a partial paint does not count,
// scrolling moves pixels, and a colour change repaints everything.
TEST_F(TerminalGridViewTest, RepaintsOnlyChangedLines)
{
    feed(terminal, "one\r\ntwo\r\nthree");
    // A full repaint and a call to updateChangedLines consume every pending change, so nothing
    // should be painted afterwards.
    QApplication::processEvents();
    view.repaint();
    view.updateChangedLines();
    view.painted = QRegion();
    QApplication::processEvents();
    EXPECT_TRUE(view.painted.isEmpty()) << "nothing changed";

    feed(terminal, "\x1b[2;1Hbig");
    view.updateChangedLines();
    QApplication::processEvents();
    const QRect line1 = view.cellRect(1, 0).toAlignedRect();
    const QRect cursorBefore = view.cellRect(2, 5).toAlignedRect();
    EXPECT_TRUE(view.painted.contains(line1));
    EXPECT_TRUE(view.painted.contains(cursorBefore)) << "the cursor's old cell";
    EXPECT_FALSE(view.painted.intersects(view.cellRect(0, 0).toAlignedRect()));
    EXPECT_FALSE(view.painted.intersects(view.cellRect(4, 0).toAlignedRect()));

    // A paint of part of a changed line does not count as drawing the line.
    feed(terminal, "\x1b[1;1Hzero");
    view.repaint(view.cellRect(0, 20).toAlignedRect());
    view.painted = QRegion();
    view.updateChangedLines();
    QApplication::processEvents();
    EXPECT_TRUE(view.painted.contains(view.cellRect(0, 0).toAlignedRect()));

    // With a full scroll-back every line is renumbered as output arrives:
    // the pixels move up and only the new line is drawn, and the window
    // shows what a full repaint would.
    terminal.setScrollbackLimit(2);
    // With only two lines of scroll-back, each new line drops one and renumbers the rest.
    feed(terminal, "\r\n" + numberedLines(1, 8));
    // The view is resized to the new document height so every line is on screen.
    view.resize(view.width(), int(view.documentHeight()));
    view.repaint();
    view.updateChangedLines();
    QApplication::processEvents();
    view.painted = QRegion();
    feed(terminal, "\r\nnine");
    view.updateChangedLines();
    QApplication::processEvents();
    EXPECT_FALSE(view.painted.intersects(view.cellRect(1, 0).toAlignedRect()));
    EXPECT_TRUE(view.painted.contains(view.cellRect(5, 1).toAlignedRect()));
    // What the window shows after scrolling and a partial paint equals a fresh grab of the whole
    // view.
    const QImage shown = view.screen()->grabWindow(view.winId()).toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
        view.grab().toImage().convertToFormat(QImage::Format_RGB32));

    // A colour change repaints everything.
    view.painted = QRegion();
    // Changing the link colour invalidates the whole view.
    view.setLinkColor(Qt::yellow);
    QApplication::processEvents();
    EXPECT_TRUE(view.painted.contains(view.rect()));
}

// Small edits repaint only the cells near the change, except on lines whose links appear or
// vanish, and the window always matches a full paint.
TEST_F(TerminalGridViewTest, ChangedCellsAloneAreRepaintedAndTheWindowShowsWhatAFullPaintDraws)
{
    // Four lines: a prompt, italic text, a line with a wide character, and an address missing its
    // "://".
    feed(terminal, "$ \r\n\x1b[3mslanted\x1b[0m text\r\nwide \xe4\xb8\xad here\r\nsee https//a.example");
    view.repaint();
    view.updateChangedLines();
    QApplication::processEvents();

    // Each step changes a few cells of lines already drawn. Only the cells
    // near the change are painted (a cell far along the line stays as it
    // is), except on a line that shows or showed a link, whose colour
    // follows the text around it; and no pixel of what changed is left
    // behind: the window shows what painting everything afresh shows.
    struct Step {
        const char* what;
        std::string_view output;
        int line;
        // When -1, the step breaks or completes a link and the whole line is expected to be
        // repainted.
        int farColumn; // -1: the whole line is repainted
    };
    // Each step edits a line already drawn, using one-based CUP coordinates.
    const Step steps[] = {
        {"an echo", "\x1b[1;3Hx", 0, 20},
        {"its erasure", "\b\x1b[K", 0, 20},
        {"an italic letter", "\x1b[2;3H\x1b[3mA\x1b[0m", 1, 20},
        {"a wide character made narrow", "\x1b[3;6Hab", 2, 20},
        {"the first column", "\x1b[3;1HW", 2, 20},
        {"the last column", "\x1b[1;30HZ", 0, 5},
        {"text that completes a link", "\x1b[4;10H://a.example", 3, -1},
        {"a link broken", "\x1b[4;10H ", 3, -1},
    };
    // Every step starts from an empty painted region; ASSERT stops at the first mismatching window
    // so later steps are not checked against a broken picture.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        view.painted = QRegion();
        feed(terminal, step.output);
        view.updateChangedLines();
        QApplication::processEvents();
        // A far cell must be untouched, while on link lines column 25 must be repainted.
        if (step.farColumn >= 0)
            EXPECT_FALSE(view.painted.intersects(view.cellRect(step.line, step.farColumn).toAlignedRect()));
        else
            EXPECT_TRUE(view.painted.contains(view.cellRect(step.line, 25).toAlignedRect()));
        EXPECT_FALSE(view.painted.intersects(view.cellRect(4, 10).toAlignedRect())) << "an unchanged line";
        const QImage shown = view.screen()->grabWindow(view.winId()).toImage();
        ASSERT_EQ(shown.convertToFormat(QImage::Format_RGB32),
            view.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// Combining marks, a character from another font and an enclosing mark are drawn as shaped text,
// giving the same pixels as QPainter::drawText on every paint.
TEST_F(TerminalGridViewTest, CharactersWithMarksAndFromOtherFontsDrawAsShapedTextEveryTime)
{
    // Characters drawn from glyphs shaped once and kept: a letter with an
    // accent, one with two marks, a wide character the terminal font lacks
    // and an enclosing mark; the cursor hidden.
    const std::pair<int, QString> characters[]
        = {{0, QString::fromUtf8("e\xcc\x81")}, {2, QString::fromUtf8("a\xcc\x88\xcc\xa3")},
            {4, QString::fromUtf8("\xe4\xb8\xad")}, {7, QString::fromUtf8("x\xe2\x83\x9d")}};
    // Starts by hiding the cursor so its block does not cover any character.
    QByteArray output = "\x1b[?25l";
    for (const auto& [column, text] : characters)
        output += "\x1b[1;" + QByteArray::number(column + 1) + "H" + text.toUtf8();
    // The feed helper takes a std::string_view, built here from the byte array's data and size.
    feed(terminal, std::string_view(output.constData(), size_t(output.size())));

    const QImage first = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Reference image of the same size and pixel ratio, filled black, onto which each text is
    // drawn at its column's left edge on the view's baseline.
    QImage expected(first.size(), QImage::Format_RGB32);
    expected.setDevicePixelRatio(first.devicePixelRatio());
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.setFont(view.terminalFont());
        painter.setPen(Qt::white);
        // Baseline of the first row: the top inset plus one cell height, less the baseline offset.
        const qreal baseline = TerminalGridView::kTopInset + view.cellHeight() - view.baselineOffset();
        for (const auto& [column, text] : characters)
            painter.drawText(
                QPointF(TerminalGridView::kLeftInset + column * view.cellWidth(), baseline), text);
    }
    // A second grab checks that glyphs kept from the first paint draw identically.
    const QImage again = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only the first row is compared, up to its bottom in device pixels.
    const int rowBottom = int((TerminalGridView::kTopInset + view.cellHeight()) * first.devicePixelRatio());
    int inked = 0;
    for (int y = 0; y < rowBottom; ++y) {
        for (int x = 0; x < first.width(); ++x) {
            // Counting inked reference pixels guards against two blank images passing as equal.
            inked += expected.pixel(x, y) != qRgb(0, 0, 0);
            ASSERT_EQ(first.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            ASSERT_EQ(again.pixel(x, y), first.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(inked, 40);
}
