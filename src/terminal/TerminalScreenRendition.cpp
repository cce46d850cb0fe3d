// Set and reset mode, and the status reports the screen answers through
// onResponse. (The rendition's setters are in the header.)
#include "terminal/TerminalScreen.h"

#include <algorithm>

void TerminalScreen::setMode(int mode, bool privateMode, bool set)
{
    flushPendingScroll();
    if (!privateMode) {
        if (mode == 4)
            m_insertMode = set;
        return;
    }
    switch (mode) {
    case 1:
        m_applicationCursorKeys = set;
        break;
    case 6:
        m_originMode = set;
        setCursorPosition(0, 0);
        break;
    case 7:
        m_autowrap = set;
        break;
    case 25:
        m_cursorVisible = set;
        break;
    case 47:
        setAlternateScreen(set, false, false);
        break;
    case 1047:
        setAlternateScreen(set, true, false);
        break;
    case 1048:
        if (set) {
            m_savedMainCursor = {m_cursorX, m_cursorY};
        } else {
            m_cursorX = std::min(m_columns - 1, m_savedMainCursor.x);
            m_cursorY = std::min(m_rows - 1, m_savedMainCursor.y);
        }
        break;
    case 1049:
        setAlternateScreen(set, true, true);
        break;
    case 2004:
        m_bracketedPaste = set;
        break;
    default:
        break;
    }
}

void TerminalScreen::reportDeviceStatus(int kind)
{
    flushPendingScroll();
    switch (kind) {
    case 5:
        respond(QByteArrayLiteral("\x1b[0n"));
        break;
    case 6: {
        // In origin mode rows count from the region's top; a cursor restored
        // above the region still reports row 1, since a report carries no
        // zero or negative row.
        const int row = m_originMode ? std::max(m_cursorY - m_scrollTop + 1, 1) : m_cursorY + 1;
        respond("\x1b[" + QByteArray::number(row) + ';' + QByteArray::number(m_cursorX + 1) + 'R');
        break;
    }
    default:
        break;
    }
}

void TerminalScreen::reportDeviceAttributes()
{
    flushPendingScroll();
    respond(QByteArrayLiteral("\x1b[?6c"));
}

void TerminalScreen::respond(const QByteArray& bytes)
{
    if (onResponse) {
        settleScreen();
        onResponse(bytes);
    }
}
