// The scrolls a control sequence asks for: CSI S and CSI T wait and add up
// until anything else happens to the screen, and runs of line feeds scroll
// in one step. Bounds the child cannot push past: scroll counts stop once
// the result can no longer change.
#include "terminal/TerminalScreen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

void TerminalScreen::scrollUpLines(int count)
{
    // On another background the pending scrolls run first, unless this
    // count alone erases every row of the region and pushes out the whole
    // scroll-back: then what they left shows nowhere.
    const int64_t wipingCount = int64_t(m_scrollBottom - m_scrollTop + 1)
        + (m_usingAlternateScreen || m_scrollTop != 0 ? 0 : scrollback.limit());
    if (pendingScrollDown != 0
        || (pendingScrollUp != 0 && pendingScrollBackground != m_currentBackground && count < wipingCount))
        flushPendingScroll();
    pendingScrollUp = std::min<int64_t>(pendingScrollUp + count, int64_t(1) << 60);
    pendingScrollBackground = m_currentBackground;
}

void TerminalScreen::scrollDownLines(int count)
{
    if (pendingScrollUp != 0
        || (pendingScrollDown != 0 && pendingScrollBackground != m_currentBackground
            && count < m_scrollBottom - m_scrollTop + 1))
        flushPendingScroll();
    pendingScrollDown = std::min(pendingScrollDown + count, m_rows);
    pendingScrollBackground = m_currentBackground;
}

TerminalHandler::TextsTaken TerminalScreen::takeTextsBetweenScrolls(TerminalScrollTexts& texts)
{
    // Text between scrolls that each clear the whole screen is printed on
    // the cursor's row and never seen again once at least the scroll-back's
    // limit of lines goes in after its row. Such a text only moves the
    // cursor, and the scrolls around it add up as if it were not there. The
    // texts taken here stay on one background and one row and keep the
    // cursor off the last column, so nothing else can happen to them.
    if (m_usingAlternateScreen || m_scrollTop != 0 || m_scrollBottom != m_rows - 1 || m_pendingWrap
        || pendingScrollDown != 0 || pendingScrollBackground != m_currentBackground)
        return {};
    // Per text: where the cursor ends.
    std::array<int, TerminalScrollTexts::kMaxTexts> cursorEnds;
    cursorEnds[0] = m_cursorX + texts.length(0);
    if (cursorEnds[0] >= m_columns)
        return {};
    int items = 1;
    int64_t total = 0;
    while (texts.readNext() && texts.scrollBefore(items) >= m_rows) {
        const int cursorEnd = cursorEnds[items - 1] + texts.length(items);
        if (cursorEnd >= m_columns)
            break;
        cursorEnds[items] = cursorEnd;
        total += texts.scrollBefore(items);
        ++items;
    }
    // The texts [0, hidden) have enough lines after their row; the last one
    // has none. The `items` texts looked at are not offered again: a later
    // look finds no more hidden text in them, as the lines after a text do
    // not depend on where the look began.
    const int64_t needed = int64_t(scrollback.limit()) + m_cursorY + 1;
    int hidden = 0;
    for (int64_t after = total; after >= needed;)
        after -= texts.scrollBefore(++hidden);
    if (hidden == 0)
        return {0, items};
    for (int i = 1; i < hidden; ++i)
        pendingScrollUp += texts.scrollBefore(i);
    pendingScrollUp = std::min<int64_t>(pendingScrollUp, int64_t(1) << 60);
    m_cursorX = cursorEnds[hidden - 1];
    return {hidden, items};
}

void TerminalScreen::setScrollRegion(int first, int second)
{
    flushPendingScroll();
    const int top = std::max(first, 1) - 1;
    const int bottom = second > 0 ? second - 1 : m_rows - 1;
    if (top < bottom && bottom < m_rows) {
        m_scrollTop = top;
        m_scrollBottom = bottom;
        setCursorPosition(0, 0);
    }
}

void TerminalScreen::runPendingScroll()
{
    const int64_t up = std::exchange(pendingScrollUp, 0);
    const int down = std::exchange(pendingScrollDown, 0);
    // The rows are erased on the background of the scrolls' own time.
    const TerminalColor background = std::exchange(m_currentBackground, pendingScrollBackground);
    if (up > 0)
        scrollUpTimes(up);
    if (down > 0)
        scrollDownTimes(down);
    m_currentBackground = background;
}

void TerminalScreen::scrollUpTimes(int64_t count)
{
    // The region's rows move once, by as many rows as leave it (at most its
    // height); the rows that come in are only marked erased. After the
    // region's height every further scroll only pushes a row of erased cells
    // into the scroll-back: those go in as one run of blank lines.
    if (count <= 1) {
        if (count == 1)
            scrollUp(); // the line feed's own path: one move of the rows
        return;
    }
    const int height = m_scrollBottom - m_scrollTop + 1;
    const int moved = static_cast<int>(std::min<int64_t>(count, height));
    const auto first = m_screen.begin() + m_scrollTop;
    if (moved < height)
        std::rotate(first, first + moved, first + height);
    if (!m_usingAlternateScreen && m_scrollTop == 0) {
        const int64_t blankLines = count - moved;
        if (blankLines >= scrollback.limit()) {
            // The blank lines alone push the scrolled rows out again.
            m_droppedScrollbackLineCount += scrollback.appendBlankLines(m_currentBackground, count);
        } else {
            // Blank rows go in as runs and keep their storage on the screen;
            // wiped rows are blank without being brought up to date.
            // A blank row's background as a number; kNotBlank for the others.
            constexpr uint64_t kNotBlank = uint64_t(1) << 32;
            const auto keyOf = [](TerminalColor color) { return uint64_t(std::bit_cast<uint32_t>(color)); };
            const uint64_t wipedKey = keyOf(wipeBackground);
            const uint16_t generation = screenGeneration;
            const auto blankKey = [&](const TerminalLine& line) {
                if (line.generation != generation)
                    return wipedKey;
                return line.blank && !line.wrapped ? keyOf(line.blankBackground) : kNotBlank;
            };
            for (int row = m_scrollBottom - moved + 1; row <= m_scrollBottom;) {
                int end = row + 1;
                if (const uint64_t key = blankKey(m_screen[row]); key != kNotBlank) {
                    while (end <= m_scrollBottom && blankKey(m_screen[end]) == key)
                        ++end;
                    const TerminalColor background
                        = isWiped(m_screen[row]) ? wipeBackground : m_screen[row].blankBackground;
                    m_droppedScrollbackLineCount += scrollback.appendBlankLines(background, end - row);
                } else {
                    TerminalLine& line = m_screen[row];
                    appendToScrollback(line);
                    // The storage left in its place is marked as this screen's.
                    eraseRow(line);
                }
                row = end;
            }
            m_droppedScrollbackLineCount += scrollback.appendBlankLines(m_currentBackground, blankLines);
        }
    }
    if (moved == m_rows)
        wipeScreen();
    else
        markErased(first + height - moved, first + height);
}

void TerminalScreen::scrollDownTimes(int count)
{
    const int height = m_scrollBottom - m_scrollTop + 1;
    const int moved = std::min(count, height);
    const auto first = m_screen.begin() + m_scrollTop;
    if (moved < height)
        std::rotate(first, first + height - moved, first + height);
    if (moved == m_rows)
        wipeScreen();
    else
        markErased(first, first + moved);
}

void TerminalScreen::indexTimes(int count)
{
    m_pendingWrap = false;
    if (m_cursorY > m_scrollBottom) {
        m_cursorY = std::min(m_cursorY + count, m_rows - 1);
        return;
    }
    const int down = std::min(count, m_scrollBottom - m_cursorY);
    m_cursorY += down;
    scrollUpTimes(count - down);
}
