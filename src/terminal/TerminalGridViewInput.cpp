// The terminal view's keyboard, paste and file drops: everything leaves as
// bytes through onInput.
#include "terminal/TerminalGridView.h"

#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalGridKeys.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

#include <utility>

#include <xcb/xcb.h>

namespace
{

// The first keycode, which evdev keymaps leave without a symbol.
constexpr uint8_t kComposePreloadKeycode = 8;
// The compose table is the application's: one key loads it for every view.
bool composeTablePreloaded = false;

} // namespace

// Qt's compose input context reads the locale's compose table (thousands of
// lines) on the first key press the application gets, so a fresh terminal's
// first key waited some 20 ms for it. Once the window is active, a key event
// for a keycode with no symbol goes to it through the X server, as a typed
// key does: the table loads before the user types, and the key itself is
// swallowed. Elsewhere than on X11 there is nothing to send it through.
void TerminalGridView::preloadComposeTable()
{
    if (composeTablePreloaded || QGuiApplication::platformName() != QLatin1String("xcb") || !hasFocus()
        || !window()->isActiveWindow())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    composeTablePreloaded = true;
    const auto target = xcb_window_t(window()->winId());
    xcb_key_press_event_t key {};
    key.detail = kComposePreloadKeycode;
    key.time = XCB_CURRENT_TIME;
    key.event = target;
    key.same_screen = 1;
    composePreloadPending = true;
    for (const auto& [type, mask] : {std::pair {XCB_KEY_PRESS, XCB_EVENT_MASK_KEY_PRESS},
             std::pair {XCB_KEY_RELEASE, XCB_EVENT_MASK_KEY_RELEASE}}) {
        key.response_type = type;
        xcb_send_event(connection, 0, target, mask, reinterpret_cast<const char*>(&key));
    }
    xcb_flush(connection);
}

void TerminalGridView::sendInput(const QByteArray& bytes)
{
    if (onInput && !bytes.isEmpty())
        onInput(bytes);
}

std::optional<QByteArray> TerminalGridView::bytesForKeyEvent(const QKeyEvent& event) const
{
    return terminalBytesForKey(
        {event.key(), event.text(), event.modifiers()}, m_emulator && m_emulator->applicationCursorKeys());
}

bool TerminalGridView::event(QEvent* event)
{
    if (composePreloadPending
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
            || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent*>(event)->nativeScanCode() == kComposePreloadKeycode) {
        composePreloadPending = event->type() != QEvent::KeyRelease;
        event->accept();
        return true;
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Tab and Shift-Tab belong to the shell, not to focus navigation.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::ShortcutOverride: {
        // Keys that go to the shell (Control-C, Control-W, ...) must not
        // trigger the window's shortcuts; the terminal's own copy and paste
        // chords are claimed as well.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool commandChord = isCommandChord(*key);
        if (isWindowKey && isWindowKey(*key))
            break;
        if ((commandChord && (key->key() == Qt::Key_C || key->key() == Qt::Key_V))
            || (!commandChord && bytesForKeyEvent(*key))) {
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void TerminalGridView::keyPressEvent(QKeyEvent* event)
{
    if (keyCommandHandler && keyCommandHandler(event)) {
        event->accept();
        return;
    }
    if (isWindowKey && isWindowKey(*event)) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_selection) {
        clearSelection();
        event->accept();
        return;
    }
    if (scrollByKey(*event)) {
        event->accept();
        return;
    }
    if (isCommandChord(*event)) {
        if (event->key() == Qt::Key_C)
            copy();
        else if (event->key() == Qt::Key_V)
            paste();
        else
            QWidget::keyPressEvent(event);
        return;
    }
    const std::optional<QByteArray> bytes = bytesForKeyEvent(*event);
    if (!bytes) {
        QWidget::keyPressEvent(event);
        return;
    }
    clearSelection();
    sendInput(*bytes);
    event->accept();
}

bool TerminalGridView::isCommandChord(const QKeyEvent& event)
{
    // Cursor and function keys send their Control+Shift form, and the keys of
    // the control table their control character.
    return isTerminalCommandChord(event.modifiers()) && !isTerminalCursorOrFunctionKey(event.key())
        && !isControlTableKey(event.key());
}

bool TerminalGridView::scrollByKey(const QKeyEvent& event)
{
    // Shift with Page Up, Page Down, Home and End scrolls the scroll-back, as
    // in every Linux terminal; the program never sees these keys. The
    // alternate screen has no scroll-back: there they go to the program.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
        return false;
    if (m_emulator && m_emulator->usingAlternateScreen())
        return false;
    QScrollBar* bar = enclosingScrollBar();
    if (!bar)
        return false;
    switch (event.key()) {
    case Qt::Key_PageUp:
        bar->setValue(bar->value() - bar->pageStep());
        return true;
    case Qt::Key_PageDown:
        bar->setValue(bar->value() + bar->pageStep());
        return true;
    case Qt::Key_Home:
        bar->setValue(bar->minimum());
        return true;
    case Qt::Key_End:
        bar->setValue(bar->maximum());
        return true;
    default:
        return false;
    }
}

void TerminalGridView::inputMethodEvent(QInputMethodEvent* event)
{
    // Text composed by an input method arrives here instead of as key presses.
    if (!event->commitString().isEmpty()) {
        clearSelection();
        sendInput(event->commitString().toUtf8());
    }
    event->accept();
}

QVariant TerminalGridView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return m_emulator ? cellRect(cursorLine(), m_emulator->cursorX()) : QRectF();
    case Qt::ImFont:
        return m_font;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// --- Paste -------------------------------------------------------------------------

void TerminalGridView::paste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    sendPastedText(data->text());
}

void TerminalGridView::sendPastedText(const QString& text)
{
    sendInput(terminalPasteBytes(text, m_emulator && m_emulator->bracketedPaste()));
}

// --- File drops --------------------------------------------------------------------

QList<QUrl> TerminalGridView::droppedFileURLs(const QMimeData* mimeData)
{
    QList<QUrl> files;
    if (!mimeData || !mimeData->hasUrls())
        return files;
    for (const QUrl& url : mimeData->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

QString TerminalGridView::shellEscapedPath(const QString& path)
{
    return ::shellEscapedPath(path);
}

void TerminalGridView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TerminalGridView::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TerminalGridView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = droppedFileURLs(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    window()->raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    QString text;
    for (const QUrl& url : files)
        text += shellEscapedPath(url.toLocalFile()) + QChar(' ');
    sendPastedText(text);
}
