// Search-results tab reading and colouring (see SearchResults.h).
#include "editor/pane/SearchResults.h"

#include "editor/find/FindOperations.h"
#include "highlighting/LexicalHighlighter.h"

#include <QRegularExpression>

#include <optional>

namespace searchresults
{
namespace
{

const QRegularExpression& headerRegex()
{
    static const QRegularExpression regex(QStringLiteral("^(/.+?):([0-9]+):$"));
    return regex;
}

const QRegularExpression& numberedLineRegex()
{
    // The marker is followed by any number of spaces, not exactly six columns: both "     12: x"
    // and ">12: x" give 12.
    static const QRegularExpression regex(QStringLiteral("^[> ] *([0-9]+): "));
    return regex;
}

// The line before the one starting at `lineStart`; nothing at the text's start.
std::optional<TextRange> previousLine(const TextBlocks& text, qsizetype lineStart)
{
    // A line starting at offset 0 or before has no line above it.
    if (lineStart <= 0)
        return std::nullopt;
    return findreplace::lineRangeAt(text, lineStart - 1);
}

// A line without its break, copied: lines are read one at a time.
QString lineText(const TextBlocks& text, TextRange line)
{
    const QString whole = text.mid(line.location, line.length);
    return trimmingTrailingLineBreaks(whole).toString();
}

// Maps colour spans of a group's snippet back onto the portions of the tab's
// text that the snippet was joined from (each portion followed by one line feed).
void mapSnippetSpans(
    const QList<ColorSpan>& snippetSpans, const QList<TextRange>& portions, QList<ColorSpan>& out)
{
    // Each portion is placed in the snippet at its running offset, advanced by its length plus the
    // joining line feed: portions of lengths 5 and 3 sit at (0,5) and (6,3).
    QList<TextRange> stretches;
    qsizetype offset = 0;
    for (const TextRange& portion : portions) {
        stretches.append({offset, portion.length});
        offset += portion.length + 1;
    }
    for (const ColorSpan& span : snippetSpans) {
        for (qsizetype i = 0; i < portions.size(); ++i) {
            const TextRange overlap = span.range.intersected(stretches[i]);
            if (overlap.isEmpty())
                continue;
            // A span is moved from snippet offsets to text offsets and may be cut apart. With the
            // stretches above, span (4,4) gives one unit at portion 0's location + 4 and two at
            // portion 1's location. The line feed at 5 lies in no stretch and is dropped.
            out.append({{portions[i].location + overlap.location - stretches[i].location, overlap.length},
                span.color});
        }
    }
}

// The number in group `group` of `regex`'s match on `line`, with the match
// itself in `match`; none when the line does not match or the group is no number.
std::optional<int> numberInMatch(
    const QRegularExpression& regex, QStringView line, int group, QRegularExpressionMatch& match)
{
    // An invalid pattern matches nothing.
    if (!regex.isValid())
        return std::nullopt;
    match = regex.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // toInt fails on a number too large for an int, such as "99999999999", so that line gives
    // nothing rather than a wrapped number.
    const int number = match.capturedView(group).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

} // namespace

QStringView trimmingTrailingLineBreaks(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r')))
        --end;
    return text.first(end);
}

std::optional<SearchResultLocation> parseSearchResultHeader(QStringView line)
{
    QRegularExpressionMatch match;
    const std::optional<int> number = numberInMatch(headerRegex(), line, 2, match);
    if (!number)
        return std::nullopt;
    return SearchResultLocation {match.captured(1), *number};
}

std::optional<int> parseSearchResultLineNumber(QStringView line)
{
    QRegularExpressionMatch match;
    return numberInMatch(numberedLineRegex(), line, 1, match);
}

std::optional<QString> nearestSearchResultHeader(qsizetype lineStart, const TextBlocks& text)
{
    // The walk goes up one line at a time. It stops at a header, at an empty line (a block's end)
    // or at the text's start.
    qsizetype start = std::clamp<qsizetype>(lineStart, 0, text.size());
    while (const std::optional<TextRange> line = previousLine(text, start)) {
        const QString content = lineText(text, *line);
        if (const auto header = parseSearchResultHeader(content))
            return header->path;
        if (content.isEmpty())
            return std::nullopt;
        start = line->location;
    }
    return std::nullopt;
}

std::optional<SearchResultLocation> searchResultLocationAt(const TextBlocks& text, qsizetype index)
{
    const qsizetype length = text.size();
    // An index equal to the length, a caret after the last unit, still counts. It is read as the
    // last unit's line.
    if (length == 0 || index < 0 || index > length)
        return std::nullopt;
    const TextRange line = findreplace::lineRangeAt(text, std::min(length - 1, index));
    const QString content = lineText(text, line);
    // A header leads to its own file and line. A quoted line needs a header above it in the same
    // block.
    if (const auto header = parseSearchResultHeader(content))
        return header;
    if (const auto number = parseSearchResultLineNumber(content)) {
        if (const auto path = nearestSearchResultHeader(line.location, text))
            return SearchResultLocation {*path, *number};
    }
    return std::nullopt;
}

QList<SearchResultGroup> searchResultGroups(const TextBlocks& text)
{
    QList<SearchResultGroup> groups;
    SearchResultGroup current;
    bool inGroup = false;
    const auto close = [&] {
        if (inGroup && !current.codePortions.isEmpty())
            groups.append(current);
        current = {};
        inGroup = false;
    };
    const qsizetype length = text.size();
    qsizetype position = 0;
    while (position < length) {
        const TextRange line = findreplace::lineRangeAt(text, position);
        // The position always moves forward by at least one unit, so a line range that ends at or
        // before its start cannot stall the loop.
        position = std::max(line.end(), position + 1);
        const QString content = lineText(text, line);
        if (const auto header = parseSearchResultHeader(content)) {
            close();
            current.path = header->path;
            inGroup = true;
        } else if (inGroup && parseSearchResultLineNumber(content)) {
            current.codePortions.append({line.location + kCodePortionOffset,
                std::max<qsizetype>(content.size() - kCodePortionOffset, 0)});
        } else if (inGroup) {
            // Any other line inside a group, such as the empty line after a block, ends it.
            // close() drops a group that has no quoted lines.
            close();
        }
    }
    // Closes a group that runs to the text's end.
    close();
    return groups;
}

QList<ColorSpan> searchResultColors(const TextBlocks& text, const EditorTheme& theme,
    const std::function<LanguageMode(const QString& path)>& languageForPath)
{
    QList<ColorSpan> spans;
    // One highlighter serves every group, starting in plain text; its language is switched only
    // when a group's differs.
    LexicalHighlighter highlighter(theme, LanguageMode::plainText());
    // A file's matches come one after another, and most files share a
    // language: each is looked up, and the highlighter's word sets built,
    // only when it changes.
    QString lastPath;
    std::optional<LanguageMode> lastLanguage;
    for (const SearchResultGroup& group : searchResultGroups(text)) {
        if (!lastLanguage || group.path != lastPath) {
            lastLanguage = languageForPath(group.path);
            lastPath = group.path;
        }
        // Plain-text groups add no spans and leave their lines with the tab's own colours.
        if (lastLanguage->id == LanguageMode::plainText().id)
            continue;
        QString snippet;
        // Joining with one line feed per gap matches the offset step that mapSnippetSpans assumes.
        for (qsizetype i = 0; i < group.codePortions.size(); ++i) {
            if (i > 0)
                snippet.append(QLatin1Char('\n'));
            const TextRange portion = group.codePortions[i];
            snippet.append(text.mid(portion.location, portion.length));
        }
        if (highlighter.language().id != lastLanguage->id)
            highlighter.setLanguage(*lastLanguage);
        mapSnippetSpans(highlighter.colorSpans(snippet), group.codePortions, spans);
    }
    return spans;
}

} // namespace searchresults
