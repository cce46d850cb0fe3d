// Project-wide find: which files a search covers (the find bar's Location
// field), the search itself with its context lines, and the results text the
// editor shows as a search-results tab (read back by editor/SearchResults.h,
// so the two must agree on the format). Everything here except the results
// file counter is free of shared state and runs on any thread.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <vector>

namespace projectsearch
{

constexpr int kMatchLimit = 2000;
constexpr int kContextLines = 5; // on each side of a match's line
constexpr int kContextLineLength = 200; // user-perceived characters

struct ProjectSearchContextLine {
    int number = 0; // 1-based
    QString text; // without its line break, cut to kContextLineLength plus "…"
    bool operator==(const ProjectSearchContextLine&) const = default;
};

struct ProjectSearchMatch {
    QString path; // absolute, standardized
    int line = 0; // 1-based line on which the match begins
    std::vector<ProjectSearchContextLine> contextLines; // in line order
    bool operator==(const ProjectSearchMatch&) const = default;
};

// The Location field: pieces between commas, trimmed; a piece beginning with
// "/" or "~" is a root (tilde expanded), any other a file-name pattern. With
// no root given, the roots are `treeRoots`.
struct SearchLocation {
    QList<QUrl> roots;
    QStringList patterns;
};
SearchLocation parseSearchLocation(const QString& locationText, const QList<QUrl>& treeRoots);

// "~" and "~user" at the start of a path become that home folder; an unknown
// user leaves the path as it is.
QString expandingTilde(const QString& path);

// Whether a file name matches one of the patterns (fnmatch, no flags); with
// no patterns every name does.
bool fileNameMatchesPatterns(const QString& fileName, const QStringList& patterns);

// The project's files under `roots` (see ProjectFileEnumeration.h) whose
// names match the patterns, sorted by path.
QList<QUrl> searchableProjectFiles(const QList<QUrl>& roots, const QStringList& patterns);

// A project file's text: regular files only, strict UTF-8 (a leading
// byte-order mark kept, so offsets agree with the editor's). Nothing for
// anything unreadable, not UTF-8 or binary (holding a NUL).
std::optional<QString> readProjectTextFile(const QString& path);

struct ProjectSearchOutcome {
    std::vector<ProjectSearchMatch> matches;
    int fileCount = 0; // files with at least one match
    bool droppedMatches = false; // the limit cut the matches short
};
// Every non-empty match in the files, in file and text order, up to `limit`.
ProjectSearchOutcome searchProjectFiles(
    const QList<QUrl>& files, const QRegularExpression& expression, int limit = kMatchLimit);

// Offsets of line starts: 0, then after every LF, CR, CR LF, NEL, LS and PS
// that is not at the very end of the text.
std::vector<qsizetype> lineStartOffsets(QStringView text);
// Line `number` (1-based) without its trailing CR and LF, cut to
// kContextLineLength user-perceived characters plus U+2026.
QString contextLineText(int number, const std::vector<qsizetype>& lineStarts, QStringView text);

// The results text: two (or three) summary lines, an empty line, then one
// block per match: "/path:LINE:", the context lines (">" or a blank, the
// number in six columns, ": ", the text), an empty line.
QString formatSearchResults(
    const ProjectSearchOutcome& outcome, const QString& query, const QString& locationText);

// Writes the results text as "find-results-N.txt" in the user's private
// temporary folder, N counting up from 1 in each run of the program (a name
// an earlier run left is passed over). GUI thread only. Nothing on failure.
std::optional<QString> writeSearchResultsFile(const QString& text);

} // namespace projectsearch
