// Project-wide replace; see the header.
#include "workspace/ProjectReplace.h"

#include "editor/EditorDocument.h"
#include "editor/FileWriting.h"
#include "editor/Utf8.h"
#include "workspace/ProjectSearch.h"

#include <QDir>

namespace projectreplace
{

std::optional<ReplacedText> replacingAllMatches(
    QStringView text, const FindQuery& query, const QString& replacement)
{
    // The editor's own replace-all, so that both expand templates alike.
    const findreplace::ReplaceAllOutcome outcome = findreplace::replaceAll(text, query, replacement);
    if (outcome.result != FindResult::found || outcome.edits.isEmpty())
        return std::nullopt;
    return ReplacedText {findreplace::applyEdits(text, outcome.edits), int(outcome.edits.size())};
}

MatchCount countProjectMatches(const QList<QUrl>& files, const FindQuery& query)
{
    MatchCount count;
    const findreplace::CompiledQuery compiled = findreplace::compileQuery(query);
    if (compiled.status != FindResult::found)
        return count;
    const QRegularExpression& expression = compiled.expression;
    for (const QUrl& file : files) {
        const std::optional<QString> text
            = projectsearch::readProjectTextFile(QDir::cleanPath(file.toLocalFile()));
        if (!text)
            continue;
        qint64 inFile = 0;
        QRegularExpressionMatchIterator it = expression.globalMatch(*text);
        while (it.hasNext()) {
            if (it.next().capturedLength(0) > 0)
                ++inFile;
        }
        if (inFile == 0)
            continue;
        count.total += inFile;
        count.matchedFiles.append(file);
    }
    return count;
}

ReplaceOutcome replaceInFiles(const QList<QUrl>& files, const FindQuery& query, const QString& replacement)
{
    ReplaceOutcome outcome;
    for (const QUrl& file : files) {
        const QString path = standardizedFilePath(file);
        const std::optional<QString> text = projectsearch::readProjectTextFile(path);
        if (!text)
            continue;
        const std::optional<ReplacedText> replaced = replacingAllMatches(*text, query, replacement);
        if (!replaced)
            continue;
        if (!writeFileAtomically(path, encodeUtf8(replaced->text)).ok)
            continue;
        outcome.total += replaced->replacements;
        outcome.changedPaths.insert(path);
    }
    return outcome;
}

} // namespace projectreplace
