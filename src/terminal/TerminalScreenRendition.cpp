// Select graphic rendition, set and reset mode, and the status reports the
// emulator answers through onResponse.
#include "terminal/TerminalEmulator.h"

#include <algorithm>

void TerminalEmulator::applySGR()
{
    for (int i = 0; i < parameterCount; ++i) {
        if (hasSubParameters(i)) {
            applySGRWithSubParameters(i);
            continue;
        }
        const int p = parameter(i, 0);
        switch (p) {
        case 0:
            m_currentForeground = TerminalColor::defaultForeground();
            m_currentBackground = TerminalColor::defaultBackground();
            m_currentFlags = {};
            break;
        case 1:
            m_currentFlags.set(TerminalCellFlags::Bold);
            break;
        case 2:
            m_currentFlags.set(TerminalCellFlags::Dim);
            break;
        case 3:
            m_currentFlags.set(TerminalCellFlags::Italic);
            break;
        case 4:
            m_currentFlags.set(TerminalCellFlags::Underline);
            break;
        case 7:
            m_currentFlags.set(TerminalCellFlags::Inverse);
            break;
        case 8:
            m_currentFlags.set(TerminalCellFlags::Conceal);
            break;
        case 9:
            m_currentFlags.set(TerminalCellFlags::Strikethrough);
            break;
        case 22:
            m_currentFlags.clear(TerminalCellFlags::Bold | TerminalCellFlags::Dim);
            break;
        case 23:
            m_currentFlags.clear(TerminalCellFlags::Italic);
            break;
        case 24:
            m_currentFlags.clear(TerminalCellFlags::Underline);
            break;
        case 27:
            m_currentFlags.clear(TerminalCellFlags::Inverse);
            break;
        case 28:
            m_currentFlags.clear(TerminalCellFlags::Conceal);
            break;
        case 29:
            m_currentFlags.clear(TerminalCellFlags::Strikethrough);
            break;
        case 39:
            m_currentForeground = TerminalColor::defaultForeground();
            break;
        case 49:
            m_currentBackground = TerminalColor::defaultBackground();
            break;
        case 38:
        case 48: {
            // Extended colour: 5;n or 2;r;g;b. Anything short of that consumes
            // only the 38 or 48; what follows reads as ordinary parameters.
            TerminalColor& target = p == 38 ? m_currentForeground : m_currentBackground;
            const int left = parameterCount - i - 1;
            const int kind = left >= 1 ? parameter(i + 1, 0) : -1;
            if (kind == 2 && left >= 4) {
                target = TerminalColor::rgb(static_cast<uint8_t>(std::min(parameter(i + 2, 0), 255)),
                    static_cast<uint8_t>(std::min(parameter(i + 3, 0), 255)),
                    static_cast<uint8_t>(std::min(parameter(i + 4, 0), 255)));
                i += 4;
            } else if (kind == 5 && left >= 2) {
                target = TerminalColor::palette(static_cast<uint8_t>(std::min(parameter(i + 2, 0), 255)));
                i += 2;
            }
            break;
        }
        default:
            if (p >= 30 && p <= 37)
                m_currentForeground = TerminalColor::palette(static_cast<uint8_t>(p - 30));
            else if (p >= 40 && p <= 47)
                m_currentBackground = TerminalColor::palette(static_cast<uint8_t>(p - 40));
            else if (p >= 90 && p <= 97)
                m_currentForeground = TerminalColor::palette(static_cast<uint8_t>(p - 82));
            else if (p >= 100 && p <= 107)
                m_currentBackground = TerminalColor::palette(static_cast<uint8_t>(p - 92));
            break;
        }
    }
}

void TerminalEmulator::applySGRWithSubParameters(int i)
{
    // The colon forms: 38:2:[colour space]:r:g:b, 38:5:n (and 48 for the
    // background) and the underline styles 4:n. Any other parameter with
    // sub-parameters (underline colour 58:..., ...) is ignored whole; none
    // of them resets anything.
    const int p = m_parameters[i] < 0 ? 0 : m_parameters[i];
    const std::span<const int> sub = subParameters(i);
    const auto component = [&](size_t k) { return static_cast<uint8_t>(std::clamp(sub[k], 0, 255)); };
    if (p == 38 || p == 48) {
        TerminalColor& target = p == 38 ? m_currentForeground : m_currentBackground;
        if (sub[0] == 2 && sub.size() >= 5)
            target = TerminalColor::rgb(
                component(sub.size() - 3), component(sub.size() - 2), component(sub.size() - 1));
        else if (sub[0] == 2 && sub.size() == 4)
            target = TerminalColor::rgb(component(1), component(2), component(3));
        else if (sub[0] == 5 && sub.size() >= 2 && sub[1] >= 0)
            target = TerminalColor::palette(component(1));
    } else if (p == 4) {
        if (sub[0] == 0)
            m_currentFlags.clear(TerminalCellFlags::Underline);
        else if (sub[0] > 0)
            m_currentFlags.set(TerminalCellFlags::Underline);
    }
}

void TerminalEmulator::setModes(bool set)
{
    if (csiPrivateMarker != U'?') {
        for (int i = 0; i < parameterCount; ++i) {
            if (parameter(i, 0) == 4)
                m_insertMode = set;
        }
        return;
    }
    for (int i = 0; i < parameterCount; ++i) {
        switch (parameter(i, 0)) {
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
}

void TerminalEmulator::reportDeviceStatus()
{
    switch (parameter(0, 0)) {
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

void TerminalEmulator::respond(const QByteArray& bytes)
{
    if (onResponse) {
        settleScreen();
        onResponse(bytes);
    }
}
