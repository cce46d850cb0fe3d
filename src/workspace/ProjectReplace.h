// Project-wide replace: the replace-all text operation, the count that the
// confirmation shows, and the rewrite of the matched files on disk. Both
// passes run over the files in parallel on the project search's matcher,
// on the files' bytes. Any thread.
#pragma once

#include "editor/find/FindOperations.h"
#include "workspace/ProjectMatcher.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace projectreplace
{

// A text with every non-empty match replaced (the replacement a template
// for regular expressions, literal otherwise), and how many were replaced.
struct ReplacedText {
    QString text;
    int replacements = 0;
};
// Nothing when the query has no non-empty match, does not compile, or the
// engine gives up on the text.
std::optional<ReplacedText> replacingAllMatches(
    QStringView text, const FindQuery& query, const QString& replacement);

// The same on a file's bytes (valid UTF-8). A file the engine gives up on
// part way is reported as such and never half replaced.
struct ReplacedBytes {
    enum class Status { replaced, noMatch, tooComplex };
    Status status = Status::noMatch;
    std::string bytes; // the new bytes when replaced
    int replacements = 0;
};
ReplacedBytes replacingAllMatches(std::string_view bytes, const ProjectMatcher& matcher,
    const ProjectMatcher::Replacement& replacement, ProjectMatcher::Scratch& scratch);

// Non-empty matches per file, over the files that have any.
struct MatchCount {
    qint64 total = 0;
    QList<QUrl> matchedFiles; // in the order searched
    int unsearchedFiles = 0; // too large, or too complex for the engine
    int tooLargeFiles = 0;
    int tooComplexFiles = 0;
    bool cancelled = false; // nothing else is set
};
// Once `cancelled` is set, the count stops within the file each thread is
// at and says only that it was cancelled.
MatchCount countProjectMatches(
    const QList<QUrl>& files, const FindQuery& query, const std::atomic<bool>* cancelled = nullptr);
// The same over the files of `roots` whose names match `patterns`
// (searchableProjectFiles), each searched as the walk finds it.
MatchCount countProjectMatches(const QList<QUrl>& roots, const QStringList& patterns, const FindQuery& query,
    const std::atomic<bool>* cancelled = nullptr);

struct ReplaceOutcome {
    qint64 total = 0; // matches replaced in the files written
    std::set<QString> changedPaths; // standardized paths of the files written
    int unsearchedFiles = 0; // left as they were: too large, or too complex
};
// Reads each file again and writes it back with its matches replaced,
// atomically (a failed write leaves the file as it was), keeping its bytes
// outside the matches (a byte-order mark, line ends) and its permissions.
// Files that cannot be read, are not UTF-8, no longer match or cannot be
// written are skipped and not counted.
ReplaceOutcome replaceInFiles(const QList<QUrl>& files, const FindQuery& query, const QString& replacement);

} // namespace projectreplace
