// Project-wide replace: the replace-all text operation shared with the
// editor's own Replace All, the count that the confirmation shows, and the
// rewrite of the matched files on disk. Any thread.
#pragma once

#include "editor/FindOperations.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <set>

namespace projectreplace
{

// A text with every non-empty match replaced (the replacement a template
// for regular expressions, literal otherwise), and how many were replaced.
struct ReplacedText {
    QString text;
    int replacements = 0;
};
// Nothing when the query has no non-empty match (or does not compile).
std::optional<ReplacedText> replacingAllMatches(
    QStringView text, const FindQuery& query, const QString& replacement);

// Non-empty matches per file, over the files that have any.
struct MatchCount {
    qint64 total = 0;
    QList<QUrl> matchedFiles; // in the order searched
};
MatchCount countProjectMatches(const QList<QUrl>& files, const FindQuery& query);

struct ReplaceOutcome {
    qint64 total = 0; // matches replaced in the files written
    std::set<QString> changedPaths; // standardized paths of the files written
};
// Reads each file again and writes it back with its matches replaced, as
// UTF-8 and atomically (a failed write leaves the file as it was). Files that
// cannot be read, are not UTF-8, no longer match or cannot be written are
// skipped and not counted.
ReplaceOutcome replaceInFiles(const QList<QUrl>& files, const FindQuery& query, const QString& replacement);

} // namespace projectreplace
