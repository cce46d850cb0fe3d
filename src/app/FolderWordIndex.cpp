// The window's project words for completion; see FolderWordIndex.h.
#include "app/FolderWordIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

FolderWordIndex::FolderWordIndex(QObject* parent)
    : QObject(parent)
{
}

QStringList FolderWordIndex::filesToIndex(
    const QStringList& folders, const QHash<QString, QString>& languageByExtension, int limit)
{
    QStringList files;
    for (const QString& folder : folders) {
        const QFileInfoList entries
            = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (files.size() >= limit)
                return files;
            if (languageByExtension.contains(entry.suffix().toLower()))
                files.append(entry.absoluteFilePath());
        }
    }
    return files;
}

void FolderWordIndex::indexFolders(QStringList folders, const QHash<QString, QString>& languageByExtension)
{
    folders.removeDuplicates();
    if (folders == requestedFolders)
        return;
    requestedFolders = folders;
    const quint64 generation = ++lastGeneration;
    pendingGeneration = generation;
    // Listing a folder on a slow disk must not stall the window either, so
    // both steps run on the worker; a newer request makes this result stale.
    // The watcher is a child of this index, so a window closed meanwhile
    // simply never hears of the result.
    auto* watcher = new QFutureWatcher<WordsByLanguage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != pendingGeneration)
            return;
        pendingGeneration = 0;
        index.wordsByLanguage = watcher->result();
        emit indexDidChange();
    });
    watcher->setFuture(QtConcurrent::run([folders, languageByExtension] {
        return CompletionIndex::collectWordsByLanguage(
            filesToIndex(folders, languageByExtension, kMaxFiles), languageByExtension);
    }));
}
