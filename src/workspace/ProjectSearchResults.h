// The write stage of a project-wide find: the results text the editor shows
// as a search-results tab (read back by editor/SearchResults.h, so the two
// must agree on the format), the names it gives files, and its file.
#pragma once

#include "workspace/ProjectFileReader.h"
#include "workspace/ProjectSearchCollect.h"
#include "workspace/ProjectSearchTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace projectsearch
{

// The results text: two (or three) summary lines, a line for each file left
// unsearched, an empty line, then one
// block per match: "/path:LINE:", the context lines (">" or a blank, the
// number in six columns, ": ", the text), an empty line.
QString formatSearchResults(
    const ProjectSearchOutcome& outcome, const QString& query, const QString& locationText);

// What the find bar's search shows: the results text and its counts.
struct ProjectSearchReport {
    QByteArray text; // UTF-8, as the results file holds it
    int matchCount = 0;
    int fileCount = 0; // files with at least one match shown
    int unsearchedCount = 0; // files named as not searched
    bool cancelled = false; // nothing else is set
};

// The blocks of each shown file (by its place in `shown.shown`): those made
// as it was searched, cut to the matches shown, or, for a file named
// otherwise (`shown.named`), made again on up to `readers.size()` threads.
// A file read again that changed since it was searched shows what it holds
// now: `counts` are the blocks each file has.
struct ShownBlocks {
    std::vector<std::string> remade;
    std::vector<bool> isRemade;
    std::vector<qsizetype> counts;
    std::string_view of(const ShownFiles& shown, size_t index) const;
};
ShownBlocks blocksOfShownFiles(const ShownFiles& shown, const ProjectMatcher& matcher,
    const std::vector<std::unique_ptr<ProjectFileReader>>& readers, const std::atomic<bool>* cancelled);

// The find bar's report of the shown files: the summary, then each file's
// blocks, as formatSearchResults writes them.
ProjectSearchReport reportOfShownFiles(
    const ShownFiles& shown, const ShownBlocks& blocks, const QString& query, const QString& locationText);

// Files whose names hold bytes that are not UTF-8 get paths the results
// file can carry and a click can open: each is named by a symbolic link to
// it in a fresh "names-XXXXXX" folder of the private temporary folder, under
// the file's own path as shown (each such byte a U+FFFD), so the header reads
// as the file's path after that folder's. Files left unsearched are named as
// shown. Where no link can be made the match keeps the shown path. Any
// thread; the links are never removed, as the results files are not.
void nameFilesForResults(ProjectSearchOutcome& outcome);
// The file such a link in the private temporary folder stands for; nothing
// for any other path.
std::optional<QString> searchResultLinkTarget(const QString& path);

// Writes the results text as "find-results-N.txt" in the user's private
// temporary folder, N counting up from 1 in each run of the program (a name
// an earlier run left is passed over). Any thread. Nothing on failure.
std::optional<QString> writeSearchResultsFile(const QString& text);
// The same for the text as UTF-8.
std::optional<QString> writeSearchResultsFileUtf8(const QByteArray& utf8);
} // namespace projectsearch
