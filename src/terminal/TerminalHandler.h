// What a child's output asks of a terminal, as the parser reads it: the
// printed text and the controls, escape and control sequences turned into
// named operations with their parameters read. TerminalScreen carries them
// out; a test can record them. Sequences the parser does not know never
// reach the handler.
#pragma once

#include "terminal/TerminalCell.h"

#include <array>
#include <cstdint>

class TerminalScrollTexts;

class TerminalHandler
{
public:
    enum class Charset : uint8_t { Ascii, DecSpecial };
    // The cursor shape a program asked for with CSI n SP q.
    enum class CursorStyle : uint8_t { Block, Underline, Bar };

    virtual ~TerminalHandler() = default;

    // Text ---------------------------------------------------------------------
    // A character in the ground state that is no C0 control or DEL (C1 code
    // points included: they are printed).
    virtual void print(char32_t scalar) = 0;
    // Printable ASCII (0x20-0x7E), as print() of each byte in turn.
    virtual void printAscii(const uint8_t* text, int length)
    {
        for (int i = 0; i < length; ++i)
            print(text[i]);
    }
    // Text at `bytes` that begins with a multi-byte UTF-8 sequence, in the
    // ground state with no sequence left open. A handler may print the
    // characters at its start in one go: whole, well-formed sequences and
    // printable ASCII, no control, each exactly as print() would. Returns
    // where it stopped (`bytes` when it printed nothing); the parser reads
    // the rest.
    virtual const uint8_t* printUtf8(const uint8_t* bytes, const uint8_t* end)
    {
        (void)end;
        return bytes;
    }

    // Text left out between scrolls ---------------------------------------------
    // True when printable ASCII now could be text that a scroll in the same
    // chunk pushes out of sight again: then the parser reads ahead and offers
    // the texts to takeTextsBetweenScrolls first.
    virtual bool readsAheadAtText() const { return false; }
    struct TextsTaken {
        int taken = 0; // texts taken from the first, with the scrolls between them
        int read = 0; // texts looked at; none of them is offered again
    };
    // The handler takes the first texts of `texts` and the scrolls between
    // them with the effect of printing and scrolling each in turn (the
    // scroll after the last text taken is read as usual).
    virtual TextsTaken takeTextsBetweenScrolls(TerminalScrollTexts& texts)
    {
        (void)texts;
        return {};
    }

    // C0 controls and escape sequences -------------------------------------------
    virtual void bell() = 0;
    virtual void backspace() = 0;
    virtual void horizontalTab() = 0;
    // A run of line ends read in one go comes as one carriageReturn() (when
    // it holds any CR) followed by one lineFeed() with all its line feeds: a
    // carriage return only moves to the row's start and a line feed only
    // down, so their order within the run does not matter.
    virtual void carriageReturn() = 0;
    // LF, VT, FF and ESC D: `count` index operations.
    virtual void lineFeed(int count) = 0;
    virtual void reverseIndex() = 0;
    // SO (true) and SI (false).
    virtual void useCharsetG1(bool g1) = 0;
    // ESC ( c designates `slot` 0, ESC ) c slot 1.
    virtual void designateCharset(int slot, Charset charset) = 0;
    virtual void saveCursor() = 0;
    virtual void restoreCursor() = 0;
    virtual void setTabStop() = 0;
    virtual void fullReset() = 0;

    // Control sequences ------------------------------------------------------
    // Counts are at least 1; positions count from 0. Every number is at most
    // TerminalParser::kMaxParameterValue, so a handler adding it to a
    // position cannot overflow.
    virtual void cursorUp(int count) = 0;
    virtual void cursorDown(int count) = 0;
    virtual void cursorForward(int count) = 0;
    virtual void cursorBackward(int count) = 0;
    virtual void cursorNextLine(int count) = 0;
    virtual void cursorPreviousLine(int count) = 0;
    virtual void cursorToColumn(int column) = 0;
    virtual void cursorToRow(int row) = 0;
    virtual void setCursorPosition(int column, int row) = 0;
    virtual void setCursorStyle(CursorStyle style) = 0;
    virtual void eraseInDisplay(int mode) = 0;
    virtual void eraseInLine(int mode) = 0;
    virtual void eraseCharacters(int count) = 0;
    virtual void insertLines(int count) = 0;
    virtual void deleteLines(int count) = 0;
    virtual void insertCharacters(int count) = 0;
    virtual void deleteCharacters(int count) = 0;
    virtual void scrollUpLines(int count) = 0;
    virtual void scrollDownLines(int count) = 0;
    // CSI r as sent: 1-based rows, 0 where a parameter is missing.
    virtual void setScrollRegion(int top, int bottom) = 0;
    virtual void clearTabStop() = 0;
    virtual void clearAllTabStops() = 0;
    // CSI h and l: `privateMode` for the DEC modes (CSI ? n h).
    virtual void setMode(int mode, bool privateMode, bool set) = 0;
    // CSI n: `kind` is the first parameter (0 when missing).
    virtual void reportDeviceStatus(int kind) = 0;
    virtual void reportDeviceAttributes() = 0;

    // Select graphic rendition: SGR 0, the attribute flags and the colours.
    virtual void resetRendition() = 0;
    virtual void setRenditionFlags(uint8_t flags) = 0;
    virtual void clearRenditionFlags(uint8_t flags) = 0;
    virtual void setForeground(TerminalColor color) = 0;
    virtual void setBackground(TerminalColor color) = 0;
};

// Printable ASCII texts read ahead in one chunk, every one after the first
// following a scroll up with a plain count: "text ESC [ 9 S text ESC [ 9 S
// text". The parser reads them for TerminalHandler::takeTextsBetweenScrolls.
class TerminalScrollTexts
{
public:
    static constexpr int kMaxTexts = 128;

    // Reads the first text, at `bytes` (it may be empty).
    TerminalScrollTexts(const uint8_t* bytes, const uint8_t* end);

    // Reads the next scroll and the text after it; false when the bytes
    // hold anything else, end inside the scroll, or kMaxTexts were read.
    bool readNext();
    int count() const { return m_count; }
    int length(int text) const { return int(ends[text] - starts[text]); }
    // The count of the scroll before a text; 0 for the first.
    int scrollBefore(int text) const { return scrolls[text]; }
    const uint8_t* textEnd(int text) const { return ends[text]; }

private:
    const uint8_t* limit; // the chunk's end
    int m_count = 1;
    std::array<const uint8_t*, kMaxTexts> starts;
    std::array<const uint8_t*, kMaxTexts> ends;
    std::array<int, kMaxTexts> scrolls;
};
