// The background part of a window's file index: the project's files and the
// word tables for completion, computed from values the GUI thread captured.
// The window keeps the queue, the generation and the published results.
#pragma once

#include "editor/completion/CompletionIndex.h"
#include "settings/LanguageMode.h"
#include "workspace/ProjectFileEnumeration.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace projectfileindex
{

// Extension -> language-mode id, over the modes in order (a later mode wins
// an extension two modes list).
QHash<QString, QString> languageIDsByExtension(const QList<LanguageMode>& modes);

// The two steps of an index run, the list published before the words are
// counted. The list of the roots' files with quick open's reading of it;
// nothing when it equals `previousFiles` (a refresh that found no change).
std::optional<ProjectFileList> listProjectFiles(
    const QList<QUrl>& roots, const std::optional<QList<QUrl>>& previousFiles = std::nullopt);
// The completion words of the files (the first CompletionIndex::kMaxFiles).
WordsByLanguage countCompletionWords(
    const QList<QUrl>& files, const QHash<QString, QString>& languageByExtension);

} // namespace projectfileindex
