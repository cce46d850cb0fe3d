// The first stage of a project-wide find: which files it covers (the find
// bar's Location field) and which of the files the walk finds it reads.
#pragma once

#include "workspace/ProjectFileEnumeration.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <vector>

namespace projectsearch
{

// The Location field: pieces between commas, trimmed; a piece beginning with
// "/" or "~" is a root (tilde expanded), any other a file-name pattern. With
// no root given, the roots are `treeRoots`.
struct SearchLocation {
    QList<QUrl> roots;
    QStringList patterns;
};
SearchLocation parseSearchLocation(const QString& locationText, const QList<QUrl>& treeRoots);

// "~" and "~user" at the start of a path become that home folder; an unknown
// user leaves the path as it is.
QString expandingTilde(const QString& path);

// Whether a file name matches one of the patterns (fnmatch, no flags); with
// no patterns every name does.
bool fileNameMatchesPatterns(const QString& fileName, const QStringList& patterns);

// The project's files under `roots` (see ProjectFileEnumeration.h) whose
// names match the patterns, sorted by path; none once `cancelled` is set.
QList<QUrl> searchableProjectFiles(const QList<QUrl>& roots, const QStringList& patterns,
    qsizetype fileLimit = kProjectFileLimit, const std::atomic<bool>* cancelled = nullptr);

// The file-name patterns as the walk compares a file's native path with
// them: its name's bytes, fnmatch with no flags; with no patterns every
// file is admitted.
class NativeNamePatterns
{
public:
    explicit NativeNamePatterns(const QStringList& patterns);
    bool admits(const QByteArray& nativePath) const;

private:
    std::vector<QByteArray> patterns;
};

} // namespace projectsearch
