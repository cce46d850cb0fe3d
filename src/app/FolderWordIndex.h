// Word completion's project words for the window: the files of known
// extensions lying directly in the folders of the open files, counted on a
// worker thread into a CompletionIndex that the GUI thread answers from.
#pragma once

#include "editor/CompletionIndex.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class FolderWordIndex : public QObject
{
    Q_OBJECT

public:
    // At most this many files are read, over all folders.
    static constexpr int kMaxFiles = 300;

    explicit FolderWordIndex(QObject* parent = nullptr);

    // Starts counting the words of `folders` (absolute paths) unless they are
    // the folders indexed or being indexed already. `languageByExtension`
    // maps lower-cased extensions to language ids; files of other extensions
    // are left out. The previous words stay until the new ones arrive.
    void indexFolders(QStringList folders, const QHash<QString, QString>& languageByExtension);
    WordCounts completionWords(const QString& languageId) const { return index.completionWords(languageId); }
    bool isIndexing() const { return pendingGeneration != 0; }

    // The files indexFolders reads: sorted by name within each folder,
    // folders in the order given, not hidden, at most `limit`.
    static QStringList filesToIndex(
        const QStringList& folders, const QHash<QString, QString>& languageByExtension, int limit);

signals:
    void indexDidChange();

private:
    CompletionIndex index;
    QStringList requestedFolders;
    // The run whose result is still wanted; 0 when none is running.
    quint64 pendingGeneration = 0;
    quint64 lastGeneration = 0;
};
