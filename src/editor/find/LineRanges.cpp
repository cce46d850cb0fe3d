// Line breaks and the ranges of lines: what go-to-line, selecting a line and
// the runs of whole lines searched at a time read (see FindOperations.h and
// LineRanges.h).
#include "editor/find/LineRanges.h"
#include "editor/find/FindOperations.h"
#include "settings/LineBreaks.h"

namespace findreplace
{

// Where the line holding `position` starts (the LF of a CR LF belongs to its
// CR's line), read backwards a block at a time.
qsizetype lineStartAt(const TextBlocks& text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position > 0 && position < text.size() && text[position] == QLatin1Char('\n')
        && text[position - 1] == QLatin1Char('\r'))
        --position;
    while (position > 0) {
        qsizetype blockStart = 0;
        const qsizetype found = text.pieceAt(position - 1, blockStart).visit([&](auto block) {
            for (qsizetype i = position - 1 - blockStart; i >= 0; --i) {
                if (isLineBreak(QChar(block[i])))
                    return i;
            }
            return qsizetype(-1);
        });
        if (found >= 0)
            return blockStart + found + 1;
        position = blockStart;
    }
    return 0;
}

// Just past the first line break at or after `position` (both units of a
// CR LF), or the end of the text.
qsizetype pastLineBreakFrom(const TextBlocks& text, qsizetype position)
{
    const qsizetype n = text.size();
    qsizetype found = n;
    text.forEachPiece(position, n, [&](QStringView piece, qsizetype pieceStart) {
        for (qsizetype i = 0; i < piece.size(); ++i) {
            if (isLineBreak(piece[i])) {
                found = pieceStart + i;
                return false;
            }
        }
        return true;
    });
    if (found >= n)
        return n;
    if (text[found] == QLatin1Char('\r') && found + 1 < n && text[found + 1] == QLatin1Char('\n'))
        return found + 2;
    return found + 1;
}

namespace
{

// The end of the line that starts at or holds `position`, after its break.
// Text is a QStringView or a TextBlocks: only the line is read.
template <typename Text> qsizetype lineEnd(const Text& text, qsizetype position)
{
    const qsizetype n = text.size();
    qsizetype end = position;
    while (end < n && !isLineBreak(text[end]))
        ++end;
    if (end >= n)
        return n;
    if (text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
        return end + 2;
    return end + 1;
}

template <typename Text> TextRange lineRangeIn(const Text& text, qsizetype position)
{
    const qsizetype n = text.size();
    const qsizetype at = std::clamp<qsizetype>(position, 0, n);
    qsizetype start = at;
    // The LF of a CRLF belongs to the line its CR ends.
    if (start < n && start > 0 && text[start] == QLatin1Char('\n') && text[start - 1] == QLatin1Char('\r'))
        --start;
    while (start > 0 && !isLineBreak(text[start - 1]))
        --start;
    return {start, lineEnd(text, at) - start};
}

} // namespace

TextRange lineRangeAt(QStringView text, qsizetype position)
{
    return lineRangeIn(text, position);
}

TextRange lineRangeAt(const TextBlocks& text, qsizetype position)
{
    return lineRangeIn(text, position);
}

TextRange rangeOfLine(QStringView text, int number)
{
    const qsizetype n = text.size();
    qsizetype position = 0;
    if (n > 0 && number >= 2) {
        int passed = 0;
        do {
            position = lineEnd(text, position);
            ++passed;
        } while (position < n && passed < number - 1);
    }
    const TextRange line = lineRangeAt(text, std::min(n, position));
    return line;
}

TextRange rangeOfLineWithoutBreak(QStringView text, int number)
{
    TextRange range = rangeOfLine(text, number);
    while (range.length > 0
        && (text[range.end() - 1] == QLatin1Char('\n') || text[range.end() - 1] == QLatin1Char('\r')))
        --range.length;
    return range;
}

int lineNumberAt(QStringView text, qsizetype location)
{
    const qsizetype n = text.size();
    const qsizetype at = std::clamp<qsizetype>(location, 0, n);
    int number = 1;
    qsizetype position = 0;
    while (true) {
        const qsizetype end = lineEnd(text, position);
        if (at < end)
            return number;
        if (end >= n) {
            // The empty line after a final break is a line of its own.
            const bool endsWithBreak = end > position && isLineBreak(text[n - 1]);
            return at == n && endsWithBreak ? number + 1 : number;
        }
        position = end;
        ++number;
    }
}

} // namespace findreplace
