// The file index's background run; see the header.
#include "workspace/ProjectFileIndex.h"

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

std::optional<ProjectFileList> listProjectFiles(
    const QList<QUrl>& roots, const std::optional<QList<QUrl>>& previousFiles)
{
    // The whole walk, with quick open's reading, runs before the comparison, so a refresh that
    // finds no change still costs a full listing.
    ProjectFileList list = enumerateProjectFilesForQuickOpen(roots, kProjectFileLimit);
    // Compared entry by entry in order; an absent previousFiles always yields a list.
    if (previousFiles && *previousFiles == list.urls)
        return std::nullopt;
    return list;
}

WordsByLanguage countCompletionWords(
    const QList<QUrl>& files, const QHash<QString, QString>& languageByExtension)
{
    QStringList paths;
    paths.reserve(std::min<qsizetype>(files.size(), CompletionIndex::kMaxFiles));
    for (const QUrl& file : files) {
        // Checked before appending, so paths hold at most kMaxFiles entries, the earliest in the
        // list's order.
        if (paths.size() >= CompletionIndex::kMaxFiles)
            break;
        paths.append(file.toLocalFile());
    }
    return CompletionIndex::collectWordsByLanguage(paths, languageByExtension);
}

} // namespace projectfileindex
