// The values every stage of a project-wide find passes on: the limits, the
// matches with their context lines, the files left unsearched, the outcome
// and the caller's stop flag.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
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

} // namespace projectsearch
