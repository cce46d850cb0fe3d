// Project-wide find: which files a search covers (the find bar's Location
// field), the search itself with its context lines, and the results text the
// editor shows as a search-results tab (read back by editor/SearchResults.h,
// so the two must agree on the format). Everything here except the results
// file counter is free of shared state and runs on any thread.
#pragma once

#include "workspace/ProjectFileEnumeration.h"
#include "workspace/ProjectMatcher.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace projectsearch
{

constexpr int kMatchLimit = 2000;
constexpr int kContextLines = 5; // on each side of a match's line
constexpr int kContextLineLength = 200; // user-perceived characters
// Larger files are not read (find and replace hold a file whole while they
// work on it); the results name them.
constexpr qint64 kLargestSearchedFile = 64 * 1024 * 1024;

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
// names match the patterns, sorted by path; none once `cancelled` is set.
QList<QUrl> searchableProjectFiles(const QList<QUrl>& roots, const QStringList& patterns,
    qsizetype fileLimit = kProjectFileLimit, const std::atomic<bool>* cancelled = nullptr);

// Why a file was left out of a search, or not searched to its end; files
// that are unreadable, not UTF-8 or binary (holding a NUL) are passed over
// without a word, as they always were.
enum class UnsearchedReason {
    tooLarge, // larger than kLargestSearchedFile
    tooComplex, // the expression engine gave up on the file's text
};
struct UnsearchedFile {
    QString path; // absolute, standardized
    UnsearchedReason reason = UnsearchedReason::tooLarge;
    bool operator==(const UnsearchedFile&) const = default;
};

// Unmaps a reader's buffer.
struct ReadBufferRelease {
    size_t bytes = 0;
    void operator()(char* data) const;
};

// One thread's reader of project files: the bytes of the file it read last
// and the matcher's scratch memory.
class ProjectFileReader
{
public:
    explicit ProjectFileReader(const ProjectMatcher& matcher);
    enum class Read {
        ok, // bytes() holds the whole file
        skipped, // not a regular file, or unreadable
        tooLarge,
    };
    Read read(const QString& path);
    Read read(const char* nativePath); // the path's bytes
    std::string_view bytes() const { return {buffer.get(), size}; }
    // Once set, a read under way stops within a few megabytes and the file
    // is skipped.
    const std::atomic<bool>* cancelled = nullptr;
    // Whether the bytes are text a project search looks at: strict UTF-8
    // (a leading byte-order mark kept as a character) without any NUL.
    // False too once `cancelled` is set.
    bool holdsText() const;
    ProjectMatcher::Scratch scratch;

private:
    bool reserve(size_t bytes); // keeps nothing of what the buffer held

    // Memory mapped with its pages in place: a search reads into it at once,
    // and touching fresh pages one fault at a time would hold up every
    // thread of the search on the process's memory map.
    using Buffer = std::unique_ptr<char, ReadBufferRelease>;
    static Buffer allocate(size_t bytes);

    static constexpr size_t kReadPiece = size_t(4) << 20;
    static constexpr size_t kPopulatedAtOnce = kReadPiece;
    Buffer buffer; // not zeroed: every byte used is read first
    size_t capacity = 0;
    size_t size = 0;
};

// Runs `work(index, reader)` for the indices 0..count-1 on all cores, each
// thread with its own reader; indices are handed out in ascending order.
// `work` returns false to stop handing out further indices, as does
// `cancelled` once set (the readers then stop within the file they read).
void forEachFileInParallel(qsizetype count, const ProjectMatcher& matcher,
    const std::function<bool(qsizetype index, ProjectFileReader& reader)>& work,
    const std::atomic<bool>* cancelled = nullptr);

// How a caller stops a running search and sees how far it got.
struct SearchControl {
    // Once set, each thread of the search stops within the file it is at;
    // the report then says only that it was cancelled.
    std::atomic<bool> cancelled {false};
    // Files whose reading has begun.
    std::atomic<qsizetype> filesStarted {0};
    // Called on the searching thread as each file's reading begins.
    std::function<void(qsizetype filesStarted)> onFileStarted;
};

struct ProjectSearchOutcome {
    std::vector<ProjectSearchMatch> matches;
    int fileCount = 0; // files with at least one match
    bool droppedMatches = false; // the limit cut the matches short
    // Files left out or not searched to the end, in file order (only those
    // before the point where the limit stopped the search).
    std::vector<UnsearchedFile> unsearchedFiles;
};
// Every non-empty match in the files, in file and text order, up to `limit`;
// the files are searched in parallel, with the result of a serial search.
// Once `control` is cancelled, each thread stops within the file it is at
// and the outcome is to be dropped.
ProjectSearchOutcome searchProjectFiles(const QList<QUrl>& files, const ProjectMatcher& matcher,
    int limit = kMatchLimit, SearchControl* control = nullptr);

// Offsets of line starts: 0, then after every LF, CR, CR LF, NEL, LS and PS
// that is not at the very end of the text.
std::vector<qsizetype> lineStartOffsets(QStringView text);
// Line `number` (1-based) without its trailing CR and LF, cut to
// kContextLineLength user-perceived characters plus U+2026.
QString contextLineText(int number, const std::vector<qsizetype>& lineStarts, QStringView text);
// The same display text for a line's UTF-8 bytes (without its line break),
// decoding no more of a long line than its first characters need.
QString displayLineText(std::string_view line);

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
// The find bar's whole search, as searchProjectFiles, nameFilesForResults
// and formatSearchResults do it over searchableProjectFiles, with the same
// text: every file is searched as the walk finds it, on all cores; only the
// files that matched are put in order at the end; once the files found hold
// more than `limit` matches, the files and folders that sort after them are
// passed over; and each file's blocks are made from its bytes on its own.
// At most `fileLimit` files are searched: with more, the first of them in
// walk order (as the enumeration lists them). Folders sorting wholly past
// the cut are not listed, and their files not counted against the limit.
ProjectSearchReport runProjectSearch(const SearchLocation& place, const ProjectMatcher& matcher,
    const QString& query, const QString& locationText, int limit = kMatchLimit,
    SearchControl* control = nullptr, qsizetype fileLimit = kProjectFileLimit);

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
