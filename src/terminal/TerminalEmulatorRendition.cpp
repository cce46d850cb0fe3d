// Select graphic rendition, set and reset mode, and the status reports the
// emulator answers through onResponse.
#include "terminal/TerminalEmulator.h"

#include <algorithm>

// Applies the parameters in order, so later ones override earlier ones. parameter(i, 0) reads
// parameter i with 0 as its default.
void TerminalEmulator::applySGR()
{
    for (int i = 0; i < parameterCount_; ++i) {
        // A parameter with colon sub-parameters is handled whole by applySGRWithSubParameters and
        // never consumes the parameters after it.
        if (hasSubParameters(i)) {
            applySGRWithSubParameters(i);
            continue;
        }
        const int p = parameter(i, 0);
        switch (p) {
        case 0:
            currentForeground_ = TerminalColor::defaultForeground();
            currentBackground_ = TerminalColor::defaultBackground();
            currentFlags_ = {};
            break;
        case 1:
            currentFlags_.set(TerminalCellFlags::Bold);
            break;
        case 2:
            currentFlags_.set(TerminalCellFlags::Dim);
            break;
        case 3:
            currentFlags_.set(TerminalCellFlags::Italic);
            break;
        case 4:
            currentFlags_.set(TerminalCellFlags::Underline);
            break;
        case 7:
            currentFlags_.set(TerminalCellFlags::Inverse);
            break;
        case 8:
            currentFlags_.set(TerminalCellFlags::Conceal);
            break;
        case 9:
            currentFlags_.set(TerminalCellFlags::Strikethrough);
            break;
        case 22:
            // 22 clears both Bold and Dim, and is the only reset for either.
            currentFlags_.clear(TerminalCellFlags::Bold | TerminalCellFlags::Dim);
            break;
        case 23:
            currentFlags_.clear(TerminalCellFlags::Italic);
            break;
        case 24:
            currentFlags_.clear(TerminalCellFlags::Underline);
            break;
        case 27:
            currentFlags_.clear(TerminalCellFlags::Inverse);
            break;
        case 28:
            currentFlags_.clear(TerminalCellFlags::Conceal);
            break;
        case 29:
            currentFlags_.clear(TerminalCellFlags::Strikethrough);
            break;
        case 39:
            currentForeground_ = TerminalColor::defaultForeground();
            break;
        case 49:
            currentBackground_ = TerminalColor::defaultBackground();
            break;
        case 38:
        case 48: {
            // Extended colour: 5;n or 2;r;g;b. Anything short of that consumes
            // only the 38 or 48; what follows reads as ordinary parameters.
            TerminalColor& target = p == 38 ? currentForeground_ : currentBackground_;
            // For example, 38;5;196 gives left = 2 and kind 5, so the colour is palette 196 and i
            // skips past 5 and 196. 38;2;10;20 gives left = 3, so only the 38 is consumed; 2 then
            // reads as Dim.
            const int left = parameterCount_ - i - 1;
            const int kind = left >= 1 ? parameter(i + 1, 0) : -1;
            if (kind == 2 && left >= 4) {
                // Values above 255 are clamped, not wrapped.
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
            // The bright colours 90..97 and 100..107 map to palette entries 8..15. For example, 91
            // - 82 = 9.
            if (p >= 30 && p <= 37)
                currentForeground_ = TerminalColor::palette(static_cast<uint8_t>(p - 30));
            else if (p >= 40 && p <= 47)
                currentBackground_ = TerminalColor::palette(static_cast<uint8_t>(p - 40));
            else if (p >= 90 && p <= 97)
                currentForeground_ = TerminalColor::palette(static_cast<uint8_t>(p - 82));
            else if (p >= 100 && p <= 107)
                currentBackground_ = TerminalColor::palette(static_cast<uint8_t>(p - 92));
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
    const int p = parameters_[i] < 0 ? 0 : parameters_[i];
    const std::span<const int> sub = subParameters(i);
    // Clamped to 0..255; an omitted (negative) component becomes 0.
    const auto component = [&](size_t k) { return static_cast<uint8_t>(std::clamp(sub[k], 0, 255)); };
    if (p == 38 || p == 48) {
        TerminalColor& target = p == 38 ? currentForeground_ : currentBackground_;
        // With five or more sub-parameters, the last three are the colour, so 38:2::255:0:0 skips
        // its empty colour space. With exactly four, as in 38:2:255:0:0, they are positions 1..3.
        if (sub[0] == 2 && sub.size() >= 5)
            target = TerminalColor::rgb(
                component(sub.size() - 3), component(sub.size() - 2), component(sub.size() - 1));
        else if (sub[0] == 2 && sub.size() == 4)
            target = TerminalColor::rgb(component(1), component(2), component(3));
        else if (sub[0] == 5 && sub.size() >= 2 && sub[1] >= 0)
            target = TerminalColor::palette(component(1));
    } else if (p == 4) {
        // 4:0 turns underlining off. Any positive style turns on plain underline. An omitted style
        // leaves the flag as it is.
        if (sub[0] == 0)
            currentFlags_.clear(TerminalCellFlags::Underline);
        else if (sub[0] > 0)
            currentFlags_.set(TerminalCellFlags::Underline);
    }
}

void TerminalEmulator::setModes(bool set)
{
    // Without the '?' marker, only ANSI mode 4 (insert) is recognised; the rest are ignored.
    if (csiPrivateMarker_ != U'?') {
        for (int i = 0; i < parameterCount_; ++i) {
            if (parameter(i, 0) == 4)
                insertMode_ = set;
        }
        return;
    }
    for (int i = 0; i < parameterCount_; ++i) {
        switch (parameter(i, 0)) {
        case 1:
            applicationCursorKeys_ = set;
            break;
        case 6:
            originMode_ = set;
            // A change of origin mode homes the cursor: to the top margin when set, to the top
            // left when reset.
            setCursorPosition(0, 0);
            break;
        case 7:
            autowrap_ = set;
            break;
        case 25:
            cursorVisible_ = set;
            break;
        case 47:
            // The three alternate-screen modes differ: 47 keeps the old alternate contents, 1047
            // starts a clear one, and 1049 also saves and restores the main cursor.
            setAlternateScreen(set, false, false);
            break;
        case 1047:
            setAlternateScreen(set, true, false);
            break;
        case 1048:
            if (set) {
                savedMainCursor_ = {cursorX_, cursorY_};
            } else {
                // Clamped to the current size, so the restored cursor is always on the screen.
                cursorX_ = std::min(columns_ - 1, savedMainCursor_.x);
                cursorY_ = std::min(rows_ - 1, savedMainCursor_.y);
            }
            break;
        case 1049:
            setAlternateScreen(set, true, true);
            break;
        case 2004:
            bracketedPaste_ = set;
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
        // Status report 5 is answered with "OK" (0n).
        respond(QByteArrayLiteral("\x1b[0n"));
        break;
    case 6: {
        // In origin mode rows count from the region's top; a cursor restored
        // above the region still reports row 1, since a report carries no
        // zero or negative row.
        const int row = originMode_ ? std::max(cursorY_ - scrollTop_ + 1, 1) : cursorY_ + 1;
        respond("\x1b[" + QByteArray::number(row) + ';' + QByteArray::number(cursorX_ + 1) + 'R');
        break;
    }
    default:
        break;
    }
}

void TerminalEmulator::respond(const QByteArray& bytes)
{
    // With no handler, the reply is dropped. Otherwise the screen is settled first, so a handler
    // that reads it sees every deferred erase and partial row applied.
    if (onResponse) {
        settleScreen();
        onResponse(bytes);
    }
}
