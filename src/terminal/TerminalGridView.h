// The view of one terminal: draws an emulator's lines (scroll-back and
// screen) as a grid of character cells with colours, attributes, the
// selection, links and a block cursor; turns keys, pastes and dropped files
// into bytes for the shell; and selects, copies and opens links with the
// mouse. It sits as the content widget of its pane's scroll area, which
// sizes it from documentHeight() and asks gridSize() how many cells fit.
// The emulator is only read here, never changed.
#pragma once

#include "terminal/TerminalCell.h"
#include "terminal/TerminalGridSelection.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QMimeData;
class QScrollArea;
class QScrollBar;
class TerminalEmulator;
class TerminalGridRenderer;
struct EditorTheme;

class TerminalGridView : public QWidget
{
    Q_OBJECT

public:
    // Margins of the grid inside the view.
    static constexpr qreal kLeftInset = 4;
    static constexpr qreal kTopInset = 2;

    struct GridSize {
        int columns = 2;
        int rows = 2;
        bool operator==(const GridSize&) const = default;
    };

    explicit TerminalGridView(QWidget* parent = nullptr);
    ~TerminalGridView() override;

    // --- The emulator shown ---
    // The view does not own it; the owner points the view at another one (or
    // none) before this one goes away. Setting it takes the emulator's count
    // of dropped scroll-back lines as the selection's baseline.
    void setEmulator(TerminalEmulator* emulator);
    TerminalEmulator* emulator() const { return m_emulator; }
    int64_t selectionScrollbackBaseline() const { return m_selectionScrollbackBaseline; }

    // --- Callbacks set by the owner ---
    // Bytes for the shell: typed keys, pastes, dropped paths.
    std::function<void(const QByteArray&)> onInput;
    // Sees every key first; true means it was a terminal command and the key
    // sends nothing.
    std::function<bool(QKeyEvent*)> keyCommandHandler;
    // True for a key the window keeps while the terminal has the focus (its
    // menu shortcuts, the moves between editor, terminal and tree): such a
    // key, when no terminal command takes it, is neither claimed ahead of
    // the window's shortcuts nor sent to the shell, and goes on to the
    // terminal's parents.
    std::function<bool(const QKeyEvent&)> isWindowKey;
    // A swatch chosen in the context menu's "Background Color" submenu; none
    // for "Clear".
    std::function<void(std::optional<QString>)> onBackgroundSwatchPicked;
    // The current swatch's name, for the submenu's check mark.
    std::function<QString()> currentBackgroundSwatch;
    // "Clear History" chosen in the context menu.
    std::function<void()> onClearHistory;

    // --- Font, colours and metrics ---
    // Sets the font of ordinary text and makes the bold font the system
    // monospaced font of the same size in bold weight, then recomputes the
    // cell metrics.
    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return m_font; }
    void setBoldFont(const QFont& font);
    QFont boldFont() const { return m_boldFont; }
    // Recomputes cell width, height and baseline from the font.
    void updateCellMetrics();
    qreal cellWidth() const { return m_cellWidth; }
    qreal cellHeight() const { return m_cellHeight; }
    qreal baselineOffset() const { return m_baselineOffset; }

    void setDefaultForeground(const QColor& color);
    QColor defaultForeground() const { return m_defaultForeground; }
    void setDefaultBackground(const QColor& color);
    QColor defaultBackground() const { return m_defaultBackground; }
    void setCursorColor(const QColor& color);
    QColor cursorColor() const { return m_cursorColor; }
    // Palette colours 0-15 when it holds exactly 16 colours; otherwise the
    // built-in ones are used.
    void setAnsiPalette(const QList<QColor>& colors);
    QList<QColor> ansiPalette() const { return m_ansiPalette; }
    void setSelectionColor(const QColor& color);
    QColor selectionColor() const { return m_selectionColor; }
    void setLinkColor(const QColor& color);
    QColor linkColor() const { return m_linkColor; }
    // Characters that join letters and digits in a word, besides them.
    void setWordCharacters(const QString& characters);
    QString wordCharacters() const;
    // The theme's terminal colours: foreground, background, cursor, the 16
    // ANSI colours, selection and link colour.
    void applyTheme(const EditorTheme& theme);

    // Palette colour `index` (0-255; above that white).
    QColor paletteColor(int index) const;

    // --- Grid arithmetic ---
    // How many cells fit a content area (at least 2 x 2).
    GridSize gridSize(qreal width, qreal height) const;
    // The lines of the document: the scroll-back (main screen only) and the
    // screen rows; 0 without an emulator.
    int documentLineCount() const;
    // The height that shows every line; 0 without an emulator.
    qreal documentHeight() const;
    // The cell rectangle of a column on an absolute line.
    QRectF cellRect(int line, int column) const;

    // --- Redrawing ---
    // Repaints only what changed since the last paint: the shown lines whose
    // cells differ from what was drawn and the cursor's old and new cell.
    // The owner calls it once per coalesced batch of emulator updates.
    void updateChangedLines();
    // After a frame that answers a key is out: lets the window system
    // confirm it now, while nothing waits, rather than when the next
    // answer is painted (on X11; nothing elsewhere).
    void settleFlushedFrame();

    // --- Keys, paste and drops ---
    std::optional<QByteArray> bytesForKeyEvent(const QKeyEvent& event) const;
    // Pastes the clipboard's text.
    void paste();
    // Sends text as a paste (line ends as CR, bracketed when the emulator
    // asks); the selection stays.
    void sendPastedText(const QString& text);
    // The file URLs a drag carries, in order; empty when it carries none.
    static QList<QUrl> droppedFileURLs(const QMimeData* mimeData);
    static QString shellEscapedPath(const QString& path);

    // --- Selection ---
    const std::optional<TerminalGridSelection>& selection() const { return m_selection; }
    void setSelection(const std::optional<TerminalGridSelection>& selection);
    void clearSelection() { setSelection(std::nullopt); }
    std::optional<TerminalGridPosition> dragAnchor() const { return m_dragAnchor; }
    // The cell under a point, limited to the document and the columns.
    TerminalGridPosition gridPosition(QPointF point) const;
    // The cell under a point, none outside the lines or the line's cells.
    std::optional<TerminalGridPosition> cellAtPoint(QPointF point) const;
    void selectWord(QPointF point);
    void selectLine(QPointF point);
    std::optional<QString> selectedText() const;
    // Puts the selected text on the clipboard; nothing without a selection.
    void copy();
    // Selects every line of the document and makes it the primary selection.
    void selectAll();
    // Pastes the primary selection (a middle click), by the paste rules.
    void pastePrimarySelection();
    // The primary selection: the platform's, or this process's own where
    // the platform has none.
    static void setPrimarySelectionText(const QString& text);
    static QString primarySelectionText();
    // Moves the selection with its text after the scroll-back dropped lines
    // from its front; the owner calls it before each redraw.
    void adjustSelectionForDroppedScrollback();

    // --- Links and the context menu ---
    std::optional<QUrl> linkAtPoint(QPointF point) const;
    // The link columns of the lines drawn, kept until their rows change.
    const TerminalLinkCache& linkCache() const { return m_linkCache; }
    bool openLinkAtPoint(QPointF point);
    // The context menu for a point: link actions over a link, "Copy" (with a
    // selection), "Paste" and "Select All", then "Background Color" and
    // "Clear History". The caller owns it.
    QMenu* menuForPoint(QPointF point, QWidget* parent = nullptr);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void sendInput(const QByteArray& bytes);
    void updatePointerShape(QPointF point);
    // Makes the selected text the primary selection.
    void publishSelection();
    // A Control+Shift chord that sends nothing to the program: copy, paste
    // or a terminal command.
    static bool isCommandChord(const QKeyEvent& event);
    // Scrolls for Shift with Page Up, Page Down, Home or End; false for any
    // other key.
    bool scrollByKey(const QKeyEvent& event);
    // The vertical scroll bar of the scroll area the view sits in, if any.
    QScrollBar* enclosingScrollBar() const;
    QScrollArea* enclosingScrollArea() const;
    void pressAt(QMouseEvent* event, int clickCount);
    void autoscrollTo(QPointF point);
    int lineAtY(qreal y) const;
    int cursorLine() const;
    // The cursor's TerminalCursorShape as drawn now; -1 when hidden.
    int cursorShape() const;
    // The area a cursor on this cell may cover.
    QRect cursorRect(int line, int column) const;
    // The columns of a changed line to draw again: the changed ones, or the
    // whole line when it shows links or showed them (a link's colour follows
    // the text around it).
    std::pair<int, int> redrawnColumns(
        int line, int count, std::pair<int, int> changed, const std::vector<uint8_t>& linkMarks) const;
    // The area that shows columns `first` to `last` of a line of `count`
    // cells, and what their glyphs may reach of their neighbours.
    QRect cellsRect(int line, std::pair<int, int> columns, int count) const;
    // The columns of a line that a paint of `region` must draw.
    std::optional<std::pair<int, int>> paintedColumns(const QRegion& region, int line, int count) const;
    void updateCells(int line, std::pair<int, int> columns, int count);
    bool followDroppedScrollback(const QRect& visible);
    void invalidateDrawnLines();
    void rebuildPalette();

    TerminalEmulator* m_emulator = nullptr;
    int64_t m_selectionScrollbackBaseline = 0;

    QFont m_font;
    QFont m_boldFont;
    QColor m_defaultForeground {Qt::white};
    QColor m_defaultBackground {Qt::black};
    QColor m_cursorColor;
    QList<QColor> m_ansiPalette;
    std::array<QColor, 256> m_palette;
    QColor m_selectionColor;
    QColor m_linkColor;
    std::u32string m_wordCharacters {U"-./_"};

    std::optional<TerminalGridSelection> m_selection;
    std::optional<TerminalGridPosition> m_dragAnchor;

    qreal m_cellWidth = 7;
    qreal m_cellHeight = 15;
    qreal m_baselineOffset = 3;
    qreal m_ascent = 12;

    // Click counting: Qt reports double clicks but not triple ones.
    ulong lastDoubleClickTime = 0;
    QPointF lastDoubleClickPoint;
    bool lastPressWasDoubleClick = false;
    // Wheel movement not yet turned into arrow keys (eighths of a degree).
    int wheelRemainder = 0;

    // Where the cursor was when last painted, to repaint its old cell.
    struct DrawnCursor {
        int line = -1;
        int column = 0;
        int shape = -1;
        bool operator==(const DrawnCursor&) const = default;
    };
    DrawnCursor drawnCursor;
    // The margin pixel that went with the last changed line, and which of
    // two pixel rows of a line the next one takes (see settleFlushedFrame).
    std::optional<QRect> flushMark;
    int flushMarkRow = 0;
    // Once per process, while the view has the focus: sends the key that
    // loads the input method's compose table before the first typed one
    // (see TerminalGridViewInput.cpp). Pending until its release is
    // swallowed.
    void preloadComposeTable();
    bool composePreloadPending = false;
    // The count of dropped scroll-back lines the shown pixels were drawn
    // for; while it holds for all of them, new drops move the pixels up
    // instead of repainting everything. `pixelsMixed`: some were drawn for
    // another count since.
    int64_t pixelsDroppedCount = 0;
    bool pixelsMixed = false;

    std::unique_ptr<TerminalGridRenderer> renderer;
    TerminalLinkCache m_linkCache;
    // The cell the pointer was last over, with the screen it was on and the
    // scroll-back's dropped count then: the pointer's shape is looked up
    // again only when one of them changes (or output arrives).
    struct PointerCell {
        TerminalGridPosition cell;
        bool alternateScreen = false;
        int64_t droppedLines = 0;
        bool operator==(const PointerCell&) const = default;
    };
    std::optional<PointerCell> pointerCell;
};
