// The match stage of a project-wide find: one file read and searched, its
// matches counted and, as far as the limit leaves room, made into their
// lines or result blocks at once.
#pragma once

#include "workspace/ProjectFileReader.h"
#include "workspace/ProjectSearchTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace projectsearch
{

// One project file's part of a search of a list of files.
struct FileMatches {
    qsizetype count = 0; // matches found (the search stops one past what it needs)
    std::vector<ProjectSearchMatch> matches; // the first of them, with their context
    std::optional<UnsearchedReason> unsearched;
};
// The file at `path` searched for at most `needed` matches and one more.
FileMatches searchFile(const QString& path, const ProjectMatcher& matcher, ProjectFileReader& reader,
    qsizetype needed, const std::atomic<bool>* cancelled);

// A file of a search run that either matched or could not be searched.
struct FoundFile {
    QString path;
    QByteArray nativePath;
    qsizetype count = 0; // matches, at most one past the limit
    std::optional<UnsearchedReason> unsearched;
    // The blocks of its first matches (up to the limit) under its path as
    // it is, made from the bytes the search read, and where each ends.
    std::string blocks;
    std::vector<size_t> blockEnds;
};

// The file at `nativePath` as the walk finds it, searched for at most
// `limit` matches and one more; its blocks are made as the matches are
// found, as many as `matchesBefore(path)` (the matches known in the files
// sorting before it, asked at its first match) leaves room for. Nothing for
// a file with neither a match nor a reason to be named (or not text).
std::optional<FoundFile> matchWalkedFile(const QByteArray& nativePath, const ProjectMatcher& matcher,
    ProjectFileReader& reader, qsizetype limit, const std::function<qsizetype(const QString&)>& matchesBefore,
    const std::atomic<bool>* cancelled);

} // namespace projectsearch
