// Reading a project search's results file as shown in a search-results tab:
// which file and line a line of the tab leads to, and the colours its quoted
// source lines get from the language of the file they come from.
//
// The file: summary lines starting with "=== ", an empty line, then one block
// per match: a header "/absolute/path:LINE:", the context lines each as
// ">" (the matched line) or " ", the number in six columns, ": " and the
// source text, then an empty line.
#pragma once

#include "highlighting/ColorSpan.h"
#include "highlighting/TextRange.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"
#include "text/TextBlocks.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace searchresults
{

// A quoted source line's text starts this many units into its line (marker,
// six number columns, ":" and a space).
constexpr qsizetype kCodePortionOffset = 9;

// `text` without its trailing CR and LF units, any number in any order.
QStringView trimmingTrailingLineBreaks(QStringView text);

struct SearchResultLocation {
    QString path;
    int line = 0;
    bool operator==(const SearchResultLocation&) const = default;
};

// A header line ("/path:12:"); nothing for any other line or a line number
// that does not fit an int.
std::optional<SearchResultLocation> parseSearchResultHeader(QStringView line);
// The number of a quoted line ("> 12: text", "   11: text"); nothing otherwise.
std::optional<int> parseSearchResultLineNumber(QStringView line);
// The path of the header above the line starting at `lineStart`, within its
// block (an empty line ends the search); nothing when there is none.
std::optional<QString> nearestSearchResultHeader(qsizetype lineStart, const TextBlocks& text);

// Where a click at `index` of a results tab leads: a header opens its file at
// its line, a quoted line the file of its block at that quoted line's own
// number; nothing for other lines and indexes past the end.
std::optional<SearchResultLocation> searchResultLocationAt(const TextBlocks& text, qsizetype index);

// The quoted source lines of one block run, and the file they come from.
struct SearchResultGroup {
    QString path;
    QList<TextRange> codePortions;
};
QList<SearchResultGroup> searchResultGroups(const TextBlocks& text);

// The colours of a results tab's quoted source lines: each group's lines are
// joined by line feeds into one snippet, coloured by one highlighter (on
// `theme`) in the language `languageForPath` gives its file (plain-text
// groups are skipped), and the colours mapped back onto the tab's text. The
// rest of the tab keeps the colours of the tab's own pass.
QList<ColorSpan> searchResultColors(const TextBlocks& text, const EditorTheme& theme,
    const std::function<LanguageMode(const QString& path)>& languageForPath);

} // namespace searchresults
