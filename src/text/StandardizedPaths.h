// Comparing file URLs as the editor does: by their standardized paths, so
// that "a/./b" and "a/c/../b" name one file. No symbolic link is followed and
// no case is folded, as two names of one file may still be opened apart.
#pragma once

#include <QString>
#include <QUrl>

// The path of a URL's standardized file URL ("." and ".." resolved, no
// symbolic links followed, no case folding).
QString standardizedFilePath(const QUrl& url);

// Two file URLs name the same file when their standardized paths are equal;
// an empty first URL never matches.
bool isSameFileURL(const QUrl& first, const QUrl& second);
