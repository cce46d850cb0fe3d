// Word, sub-word and line scanning over UTF-16 units.
#include "commands/WordScanning.h"

#include "editor/find/WordOccurrences.h"
#include "settings/LineBreaks.h"

#include <algorithm>

namespace
{

qsizetype clampLocation(qsizetype location, const TextBlocks& text)
{
    // Every scan starts here, so a location below 0 or past the end becomes 0 or text.size(), and
    // the text.at() calls that follow stay inside the text.
    return std::clamp<qsizetype>(location, 0, text.size());
}

bool isBlankUnit(QChar unit)
{
    if (unit.isSurrogate())
        return false;
    // Blank means a tab or a Unicode space separator, so a no-break space also counts as blank. A
    // surrogate never counts, even though its category would not match anyway.
    return unit == QLatin1Char('\t') || unit.category() == QChar::Separator_Space;
}

bool isCrOrLf(QChar unit)
{
    return unit == QLatin1Char('\r') || unit == QLatin1Char('\n');
}

// The end of a line's content: its end clamped to the text, less trailing CR
// and LF units, never before its start.
qsizetype contentEnd(TextRange lineRange, const TextBlocks& text, qsizetype start)
{
    // Only CR and LF are stripped from the end, so a line that ends in another Unicode separator
    // keeps that unit as content.
    qsizetype end = std::max(start, lineRange.clamped(text.size()).end());
    while (end > start && isCrOrLf(text.at(end - 1)))
        --end;
    return end;
}

} // namespace

bool isWordUnit(QChar unit)
{
    return words::isWordCharacter(unit);
}

TextRange lineRangeAtLocation(qsizetype location, const TextBlocks& text)
{
    // Example: in "ab\r\ncd", location 3 falls between CR and LF and becomes 2, so the scan finds
    // the line from 0 to 4 and not an empty line between the two units.
    qsizetype loc = clampLocation(location, text);
    // A location between the CR and the LF of one break belongs to the line
    // that the pair ends.
    if (loc > 0 && loc < text.size() && text.at(loc - 1) == QLatin1Char('\r')
        && text.at(loc) == QLatin1Char('\n'))
        --loc;
    qsizetype start = loc;
    while (start > 0 && !isLineBreak(text.at(start - 1)))
        --start;
    qsizetype end = loc;
    while (end < text.size() && !isLineBreak(text.at(end)))
        ++end;
    // At the end of the text no break follows and the range stops at text.size(); otherwise the
    // break is included, two units for CR LF and one for any other break.
    if (end < text.size()) {
        const bool crlf = text.at(end) == QLatin1Char('\r') && end + 1 < text.size()
            && text.at(end + 1) == QLatin1Char('\n');
        end += crlf ? 2 : 1;
    }
    return {start, end - start};
}

qsizetype locationAfterSkippingWord(qsizetype location, bool forward, const TextBlocks& text)
{
    return words::afterSkippingWord(location, forward, text);
}

qsizetype lineContentStart(TextRange lineRange, const TextBlocks& text)
{
    const qsizetype start = clampLocation(lineRange.location, text);
    const qsizetype end = contentEnd(lineRange, text, start);
    qsizetype p = start;
    // The scan stops at the content end, so a blank line gives the position after its blanks and
    // before its break.
    while (p < end && isBlankUnit(text.at(p)))
        ++p;
    return p;
}

qsizetype lineContentEnd(TextRange lineRange, const TextBlocks& text)
{
    const qsizetype start = clampLocation(lineRange.location, text);
    qsizetype end = contentEnd(lineRange, text, start);
    while (end > start && isBlankUnit(text.at(end - 1)))
        --end;
    return end;
}

int subwordCharacterClass(qsizetype index, const TextBlocks& text)
{
    // Index 0 and indexes past the end fall into class 4, the class that stops scans, so callers
    // can step p down to 0 without a separate check.
    if (index < 1 || index > text.size())
        return 4;
    const QChar unit = text.at(index - 1);
    if (unit.isSurrogate())
        return 4;
    if (unit == QLatin1Char('_'))
        return 3;
    if (unit.category() == QChar::Number_DecimalDigit)
        return 2;
    if (unit.category() == QChar::Letter_Uppercase)
        return 1;
    // Letters in the wide sense: combining marks stay with their letter.
    if (unit.isLetter() || unit.isMark())
        return 0;
    return 4;
}

TextRange subwordRangeBeforeLocation(qsizetype location, const TextBlocks& text)
{
    const qsizetype end = clampLocation(location, text);
    qsizetype p = end;
    // Trailing spaces and punctuation are skipped first and belong to the range. Example: "foo  "
    // at 5 gives {0, 5}. When nothing but class-4 units precede, the range runs from 0 to the
    // location.
    while (p > 0 && subwordCharacterClass(p, text) == 4)
        --p;
    if (p == 0)
        return {0, end};
    const int runClass = subwordCharacterClass(p, text);
    while (p > 0 && subwordCharacterClass(p, text) == runClass)
        --p;
    // One capital in front of a lowercase run joins it. Example: "fooBar" at 6 stops at 4 on 'B',
    // then steps to 3 and gives "Bar". In "HTTP" at 4 the whole uppercase run is taken.
    if (p > 0 && runClass == 0 && subwordCharacterClass(p, text) == 1)
        --p;
    return {p, end - p};
}

TextRange wordsRangeBeforeLocation(qint64 count, qsizetype location, const TextBlocks& text)
{
    const qsizetype end = clampLocation(location, text);
    qsizetype p = end;
    // Once the start of the text is reached further rounds change nothing, so
    // a huge count from a settings file ends as soon as p is 0.
    for (qint64 round = 0; round < std::max<qint64>(count, 1) && p > 0; ++round) {
        // Each round skips the non-word units first and then one word. Example: "a b c" at 5 with
        // count 2 gives {2, 3}. A count of 0 or less acts as 1.
        while (p > 0 && !isWordUnit(text.at(p - 1)))
            --p;
        while (p > 0 && isWordUnit(text.at(p - 1)))
            --p;
    }
    return {p, end - p};
}

TextRange wordRangeAtLocation(qsizetype location, const TextBlocks& text)
{
    const qsizetype loc = clampLocation(location, text);
    qsizetype start = loc;
    while (start > 0 && isWordUnit(text.at(start - 1)))
        --start;
    qsizetype end = loc;
    // The range grows both ways from the location. Example: "ab cd" at 2 gives {0, 2}. Between two
    // non-word units the range is empty.
    while (end < text.size() && isWordUnit(text.at(end)))
        ++end;
    return {start, end - start};
}

QString leadingIndentation(QStringView text)
{
    qsizetype n = 0;
    // Only spaces and tabs count here, unlike isBlankUnit, so a leading no-break space ends the
    // indentation.
    while (n < text.size() && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
        ++n;
    return text.first(n).toString();
}

QString lineIndentation(TextRange lineRange, const TextBlocks& text)
{
    const TextRange line = lineRange.clamped(text.size());
    qsizetype end = line.location;
    // The line is clamped first, so a range past the end of the text reads only the part that
    // exists.
    while (end < line.end() && (text.at(end) == QLatin1Char(' ') || text.at(end) == QLatin1Char('\t')))
        ++end;
    return text.mid(line.location, end - line.location);
}

QString indentationOfNearestNonBlankLine(TextRange lineRange, const TextBlocks& text)
{
    TextRange line = lineRange.clamped(text.size());
    while (true) {
        const QString indentation = lineIndentation(line, text);
        bool holdsContent = false;
        // A line has content when any unit after its leading spaces and tabs is not a newline. A
        // line holding only indentation and its break is passed over.
        text.forEachPiece(line.location + indentation.size(), line.end(), [&](QStringView piece, qsizetype) {
            holdsContent
                = std::any_of(piece.begin(), piece.end(), [](QChar c) { return !isUnicodeNewline(c); });
            return !holdsContent;
        });
        if (holdsContent)
            return indentation;
        // The first line of the text is the last one tried: when it is blank too, the result is
        // empty indentation.
        if (line.location == 0)
            return {};
        // Stepping to location - 1 lands in the previous line's break, so lineRangeAtLocation
        // returns that whole line, CR LF included.
        line = lineRangeAtLocation(line.location - 1, text);
    }
}
