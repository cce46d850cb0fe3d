// The file index's background run; see the header.
#include "workspace/ProjectFileIndex.h"

#include "workspace/ProjectFileEnumeration.h"

#include <QStringList>

namespace projectfileindex
{

QHash<QString, QString> languageIDsByExtension(const QList<LanguageMode>& modes)
{
    QHash<QString, QString> map;
    for (const LanguageMode& mode : modes) {
        for (const QString& extension : mode.extensions)
            map.insert(extension, mode.id);
    }
    return map;
}

std::optional<FileIndexRun> runFileIndex(const QList<QUrl>& roots,
    const QHash<QString, QString>& languageByExtension, const std::optional<QList<QUrl>>& previousFiles)
{
    FileIndexRun run;
    run.files = enumerateProjectFiles(roots, kProjectFileLimit);
    if (previousFiles && *previousFiles == run.files)
        return std::nullopt;
    QStringList paths;
    paths.reserve(std::min<qsizetype>(run.files.size(), CompletionIndex::kMaxFiles));
    for (const QUrl& file : run.files) {
        if (paths.size() >= CompletionIndex::kMaxFiles)
            break;
        paths.append(file.toLocalFile());
    }
    run.words = CompletionIndex::collectWordsByLanguage(paths, languageByExtension);
    return run;
}

} // namespace projectfileindex
