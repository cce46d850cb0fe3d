// The lines of a project-wide find's results: a match's line and its
// context lines, read from a file's bytes as the matches come, and the
// block each match gets in the results text.
#pragma once

#include "workspace/ProjectSearchTypes.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace projectsearch
{

// Offsets of line starts: 0, then after every LF, CR, CR LF, NEL, LS and PS
// that is not at the very end of the text.
std::vector<qsizetype> lineStartOffsets(QStringView text);
// Line `number` (1-based) without its trailing CR and LF, cut to
// kContextLineLength user-perceived characters plus U+2026.
QString contextLineText(int number, const std::vector<qsizetype>& lineStarts, QStringView text);
// The same display text for a line's UTF-8 bytes (without its line break),
// decoding no more of a long line than its first characters need.
QString displayLineText(std::string_view line);

// The lines around matches of one file's bytes, found as the matches come
// in text order: only the starts of the lines still needed are kept, so a
// file of many lines costs no table of them.
class LineCursor
{
public:
    explicit LineCursor(std::string_view text)
        : text(text)
    {
    }

    // The 1-based number of the line holding `offset`; lines before five
    // lines above it are forgotten.
    int lineOf(size_t offset)
    {
        while (!atEnd && starts.back() <= offset) {
            if (starts.size() > size_t(kContextLines) + 1) {
                starts.pop_front();
                ++firstNumber;
            }
            scanNextBreak();
        }
        const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
        const int line = firstNumber + int(after - starts.begin()) - 1;
        while (firstNumber < line - kContextLines) {
            starts.pop_front();
            ++firstNumber;
        }
        return line;
    }

    // Context lines of the line `line` (the last lineOf).
    std::vector<ProjectSearchContextLine> contextOf(int line)
    {
        std::vector<ProjectSearchContextLine> lines;
        forEachContextLine(line, [&](int number, std::string_view text) {
            lines.push_back({number, displayLineText(text)});
        });
        return lines;
    }
    // The same as `visit(number, bytes)` for each, the bytes without the
    // line's break.
    template <typename Visit> void forEachContextLine(int line, Visit visit)
    {
        while (!atEnd && lastNumber() < line + kContextLines + 1)
            scanNextBreak();
        const int last = std::min(lastNumber(), line + kContextLines);
        for (int number = std::max(firstNumber, line - kContextLines); number <= last; ++number)
            visit(number, lineBytes(number));
    }

private:
    int lastNumber() const { return firstNumber + int(starts.size()) - 1; }

    // Finds the break after the last known line start and records the start
    // of the line after it; a break that ends the text starts no line.
    void scanNextBreak()
    {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size();
        size_t i = scanned;
        while (i < n) {
            // Up to the next byte that may begin another kind of break, only
            // a line feed ends a line: found at memchr's pace.
            const size_t plainEnd = std::min(nextOtherBreakByte(i), n);
            if (const void* feed = std::memchr(s + i, '\n', plainEnd - i)) {
                recordBreakEnd(size_t(static_cast<const unsigned char*>(feed) - s) + 1);
                return;
            }
            i = plainEnd;
            if (i >= n)
                break;
            const unsigned char c = s[i];
            size_t end = 0;
            if (c == '\r')
                end = i + 1 < n && s[i + 1] == '\n' ? i + 2 : i + 1;
            else if (c == 0xC2 && i + 1 < n && s[i + 1] == 0x85)
                end = i + 2; // NEL
            else if (c == 0xE2 && i + 2 < n && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9))
                end = i + 3; // LS, PS
            if (end > 0) {
                recordBreakEnd(end);
                return;
            }
            ++i;
        }
        scanned = n;
        atEnd = true;
    }

    void recordBreakEnd(size_t end)
    {
        scanned = end;
        if (end < text.size())
            starts.push_back(end);
        else
            atEnd = true;
    }

    // The first offset at or after `from` holding CR or the lead byte of
    // NEL, LS or PS (C2, E2); each byte's next place is looked for only once
    // the scan has passed the last, so a text costs one pass per byte kind.
    size_t nextOtherBreakByte(size_t from)
    {
        constexpr unsigned char kinds[] = {'\r', 0xC2, 0xE2};
        size_t nearest = text.size();
        for (size_t k = 0; k < std::size(kinds); ++k) {
            if (!otherKnown[k] || nextOther[k] < from) {
                const void* at = std::memchr(text.data() + from, kinds[k], text.size() - from);
                nextOther[k] = at ? size_t(static_cast<const char*>(at) - text.data()) : text.size();
                otherKnown[k] = true;
            }
            nearest = std::min(nearest, nextOther[k]);
        }
        return nearest;
    }

    // A line's bytes without the line breaks at its end.
    std::string_view lineBytes(int number) const
    {
        const size_t index = size_t(number - firstNumber);
        const size_t start = starts[index];
        size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        while (end > start) {
            if (s[end - 1] == '\n' || s[end - 1] == '\r')
                end -= 1;
            else if (end - start >= 2 && s[end - 2] == 0xC2 && s[end - 1] == 0x85)
                end -= 2;
            else if (end - start >= 3 && s[end - 3] == 0xE2 && s[end - 2] == 0x80
                && (s[end - 1] == 0xA8 || s[end - 1] == 0xA9))
                end -= 3;
            else
                break;
        }
        return text.substr(start, end - start);
    }

    std::string_view text;
    std::deque<size_t> starts {0};
    int firstNumber = 1; // the number of the line starting at starts.front()
    size_t scanned = 0; // breaks before this offset are known
    bool atEnd = false;
    // Where each of CR, C2 and E2 next occurs at or after the scan (the
    // text's size when it does not); unknown until first asked.
    size_t nextOther[3] = {0, 0, 0};
    bool otherKnown[3] = {false, false, false};
};

// Appends the block of the match starting at `matchStart` to a file's
// blocks: "header:LINE:", then its context lines, each ending with a line
// break; blocks are apart by an empty line.
void appendResultBlock(std::string& out, std::string_view header, LineCursor& lines, size_t matchStart);

} // namespace projectsearch
