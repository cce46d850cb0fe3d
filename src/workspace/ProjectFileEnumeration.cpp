// Project file enumeration; see the header.
#include "workspace/ProjectFileEnumeration.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <vector>

namespace
{

QString childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

} // namespace

const QSet<QString>& skippedProjectDirectoryNames()
{
    static const QSet<QString> names {
        QStringLiteral(".build"),
        QStringLiteral(".git"),
        QStringLiteral(".svn"),
        QStringLiteral("DerivedData"),
        QStringLiteral("build"),
        QStringLiteral("node_modules"),
    };
    return names;
}

void collectProjectFiles(
    const QString& folderPath, const GitIgnoreChain& ignoreFiles, QList<QUrl>& result, qsizetype limit)
{
    if (result.size() >= limit)
        return;
    GitIgnoreChain chain = ignoreFiles;
    if (auto own = GitIgnoreCache::shared().loadIgnoreFile(QUrl::fromLocalFile(folderPath)))
        chain.push_back(std::move(own));

    // The listing's own entry types (from readdir) classify entries without
    // a stat per file; a symbolic link reports as a link and is passed over.
    std::error_code error;
    std::filesystem::directory_iterator it(QFile::encodeName(folderPath).toStdString(), error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        if (result.size() >= limit)
            return;
        const QString name = QFile::decodeName(it->path().filename().c_str());
        if (name.startsWith(QLatin1Char('.')))
            continue;
        std::error_code typeError;
        const std::filesystem::file_status status = it->symlink_status(typeError);
        if (typeError)
            continue;
        const QString path = childPath(folderPath, name);
        if (std::filesystem::is_directory(status)) {
            if (skippedProjectDirectoryNames().contains(name) || isIgnoredByGitIgnore(chain, path, true))
                continue;
            collectProjectFiles(path, chain, result, limit);
        } else if (std::filesystem::is_regular_file(status)) {
            if (!isIgnoredByGitIgnore(chain, path, false))
                result.append(QUrl::fromLocalFile(path));
        }
    }
}

QList<QUrl> enumerateProjectFiles(const QList<QUrl>& roots, qsizetype limit)
{
    QList<QUrl> result;
    for (const QUrl& root : roots) {
        if (result.size() >= limit)
            break;
        const QString path = QDir::cleanPath(root.toLocalFile());
        if (path.isEmpty())
            continue;
        // A root is taken as the user chose it: a link to a folder is walked.
        const QFileInfo info(path);
        if (info.isFile()) {
            result.append(QUrl::fromLocalFile(path));
        } else if (info.isDir()) {
            collectProjectFiles(
                path, GitIgnoreCache::shared().collectIgnoreFiles(QUrl::fromLocalFile(path)), result, limit);
        }
    }
    sortByPath(result);
    return result;
}

void sortByPath(QList<QUrl>& urls)
{
    // One collation key per path, not one collation per comparison. Folding
    // the case first makes the order case-insensitive in every locale (the C
    // locale's keys would keep the case).
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QString> paths;
    std::vector<QCollatorSortKey> keys;
    paths.reserve(size_t(urls.size()));
    keys.reserve(size_t(urls.size()));
    for (const QUrl& url : std::as_const(urls)) {
        paths.push_back(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
        keys.push_back(collator.sortKey(paths.back().toCaseFolded()));
    }
    std::vector<size_t> order(size_t(urls.size()));
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int byKey = keys[a].compare(keys[b]);
        return byKey != 0 ? byKey < 0 : paths[a] < paths[b];
    });
    QList<QUrl> sorted;
    sorted.reserve(urls.size());
    for (size_t index : order)
        sorted.append(std::move(urls[qsizetype(index)]));
    urls = std::move(sorted);
}
