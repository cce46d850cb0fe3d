/*
 * Turns a URL into a cleaned path, local or not, and compares two URLs by those paths; an empty
 * URL gives an empty path.
 */
#include "text/StandardizedPaths.h"

#include <QDir>

QString standardizedFilePath(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    return QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
}

bool isSameFileURL(const QUrl& first, const QUrl& second)
{
    if (first.isEmpty())
        return false;
    return standardizedFilePath(first) == standardizedFilePath(second);
}
