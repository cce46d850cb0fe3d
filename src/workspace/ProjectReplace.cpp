// Project-wide replace; see the header.
#include "workspace/ProjectReplace.h"

#include "editor/document/EditorDocument.h"
#include "text/FileWriting.h"
#include "text/NativeFileNames.h"
#include "text/Utf8.h"
#include "text/Workers.h"
#include "workspace/ProjectFileEnumeration.h"
#include "workspace/ProjectSearch.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>

#include <fnmatch.h>

#include <mutex>
#include <vector>

namespace projectreplace
{

// Walks the matches in order, copying the bytes between the previous match's end and this match's
// start, then the expanded replacement; `position` is the first byte not yet copied. Example:
// "a-b-c" with "-" replaced by "+" copies "a", "+", then "b", "+" (position 4), then the tail "c":
// "a+b+c", 2 replacements.
ReplacedBytes replacingAllMatches(std::string_view bytes, const ProjectMatcher& matcher,
    const ProjectMatcher::Replacement& replacement, ProjectMatcher::Scratch& scratch)
{
    ReplacedBytes result;
    size_t position = 0;
    const ProjectMatcher::Scan scan
        = matcher.forEachMatch(bytes, scratch, [&](const ProjectMatcher::Match& match) {
              // Reserves only on the first match, so text without matches allocates nothing; the
              // input's size is only a first guess, as replacements may be longer or shorter.
              if (result.replacements == 0)
                  result.bytes.reserve(bytes.size());
              result.bytes.append(bytes.substr(position, match.start() - position));
              replacement.appendTo(result.bytes, bytes, match);
              position = match.end();
              ++result.replacements;
              // True asks the matcher for the next match.
              return true;
          });
    if (scan == ProjectMatcher::Scan::tooComplex) {
        // Matches past the point where the engine stopped would be left
        // unreplaced: nothing is replaced at all.
        return {ReplacedBytes::Status::tooComplex, {}, 0};
    }
    // No match: the default result, status noMatch with no bytes, so callers can tell it from a
    // replaced text.
    if (result.replacements == 0)
        return {};
    // The bytes after the last match.
    result.bytes.append(bytes.substr(position));
    result.status = ReplacedBytes::Status::replaced;
    return result;
}

// Encodes the text as UTF-8, runs the byte version with a fresh scratch, and decodes the new bytes
// back; noMatch and tooComplex both give nothing, as does a query that does not compile.
std::optional<ReplacedText> replacingAllMatches(
    QStringView text, const FindQuery& query, const QString& replacement)
{
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
    if (!matcher)
        return std::nullopt;
    const QByteArray bytes = encodeUtf8(text);
    ProjectMatcher::Scratch scratch(*matcher);
    const ReplacedBytes replaced
        = replacingAllMatches(std::string_view(bytes.constData(), size_t(bytes.size())), *matcher,
            ProjectMatcher::Replacement(*matcher, replacement), scratch);
    if (replaced.status != ReplacedBytes::Status::replaced)
        return std::nullopt;
    return ReplacedText {
        decodeUtf8Leniently(QByteArrayView(replaced.bytes.data(), qsizetype(replaced.bytes.size()))).text.toString(),
        replaced.replacements};
}

namespace
{

// A null flag means the caller cannot cancel; a relaxed load is enough because the flag only asks
// for a stop and carries no data.
bool isSet(const std::atomic<bool>* flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

// Only `cancelled` is set, as the header requires of a cancelled count.
MatchCount cancelledCount()
{
    MatchCount count;
    count.cancelled = true;
    return count;
}

} // namespace

// Each file's count goes into its own slot of `perFile`, so the workers write without a lock; the
// slots are then read in the order of `files` on this thread, so `matchedFiles` keeps that order.
MatchCount countProjectMatches(
    const QList<QUrl>& files, const FindQuery& query, const std::atomic<bool>* cancelled)
{
    MatchCount count;
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
    // A query that does not compile gives an empty count, not a cancelled one.
    if (!matcher)
        return count;
    // Per file: its count, or kTooLarge or kTooComplex.
    constexpr qint64 kTooLarge = -1;
    constexpr qint64 kTooComplex = -2;
    std::vector<qint64> perFile(size_t(files.size()), 0);
    projectsearch::forEachFileInParallel(
        files.size(), *matcher, [&](qsizetype index, projectsearch::ProjectFileReader& reader) {
            qint64& inFile = perFile[size_t(index)];
            const auto read = reader.read(QDir::cleanPath(files[index].toLocalFile()));
            if (read == projectsearch::ProjectFileReader::Read::tooLarge) {
                inFile = kTooLarge;
                return true;
            }
            // A file that cannot be read or does not hold text counts nowhere: neither matched nor
            // unsearched.
            if (read != projectsearch::ProjectFileReader::Read::ok || !reader.holdsText())
                return true;
            const ProjectMatcher::Scan scan
                = matcher->forEachMatch(
                    reader.bytes(), reader.scratch,
                    [&](const ProjectMatcher::Match&) {
                        ++inFile;
                        return true;
                    },
                    cancelled);
            // A file the engine gave up on cannot be replaced whole.
            if (scan == ProjectMatcher::Scan::tooComplex)
                inFile = kTooComplex;
            return true;
        },
        cancelled);
    // Checked after every worker has returned; whatever partial counts they left are dropped.
    if (isSet(cancelled))
        return cancelledCount();
    // Example: perFile {3, 0, -1, -2} gives total 3, matchedFiles [files[0]], 2 unsearched, 1 too
    // large, 1 too complex.
    for (qsizetype index = 0; index < files.size(); ++index) {
        const qint64 inFile = perFile[size_t(index)];
        if (inFile < 0)
            ++count.unsearchedFiles;
        if (inFile == kTooLarge)
            ++count.tooLargeFiles;
        if (inFile == kTooComplex)
            ++count.tooComplexFiles;
        if (inFile <= 0)
            continue;
        count.total += inFile;
        count.matchedFiles.append(files[index]);
    }
    return count;
}

// Each file is searched on the walk's thread as soon as it is found, with that thread's own
// reader; only the shared count and the list of matched paths are taken under `lock`.
MatchCount countProjectMatches(const QList<QUrl>& roots, const QStringList& patterns, const FindQuery& query,
    const std::atomic<bool>* cancelled)
{
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
    if (!matcher)
        return {};
    // One reader per worker: the walk's `thread` argument indexes `readers`, so it must stay below
    // `threads`.
    const int threads = workers::coreCount();
    std::vector<std::unique_ptr<projectsearch::ProjectFileReader>> readers;
    for (int i = 0; i < threads; ++i) {
        readers.push_back(std::make_unique<projectsearch::ProjectFileReader>(*matcher));
        readers.back()->cancelled = cancelled;
    }
    std::vector<QByteArray> namePatterns;
    for (const QString& pattern : patterns)
        namePatterns.push_back(QFile::encodeName(pattern));
    std::mutex lock;
    MatchCount count;
    QStringList matched;
    const bool complete
        = walkProjectFiles(roots, kProjectFileLimit, threads, [&](int thread, const QByteArray& path) {
              if (isSet(cancelled))
                  return;
              if (!namePatterns.empty()) {
                  // When the path holds no "/", lastIndexOf gives -1 and the name is the whole
                  // path.
                  const char* name = path.constData() + path.lastIndexOf('/') + 1;
                  // A file is kept when any pattern matches its name; with no flags, wildcards
                  // also match a leading dot.
                  if (std::none_of(namePatterns.begin(), namePatterns.end(), [&](const QByteArray& pattern) {
                          return fnmatch(pattern.constData(), name, 0) == 0;
                      }))
                      return;
              }
              projectsearch::ProjectFileReader& reader = *readers[size_t(thread)];
              const auto read = reader.read(path.constData());
              if (read == projectsearch::ProjectFileReader::Read::tooLarge) {
                  const std::lock_guard<std::mutex> guard(lock);
                  ++count.unsearchedFiles;
                  ++count.tooLargeFiles;
                  return;
              }
              if (read != projectsearch::ProjectFileReader::Read::ok || !reader.holdsText())
                  return;
              qint64 inFile = 0;
              const ProjectMatcher::Scan scan
                  = matcher->forEachMatch(
                      reader.bytes(), reader.scratch,
                      [&](const auto&) {
                          ++inFile;
                          return true;
                      },
                      cancelled);
              if (scan == ProjectMatcher::Scan::tooComplex) {
                  const std::lock_guard<std::mutex> guard(lock);
                  ++count.unsearchedFiles;
                  ++count.tooComplexFiles;
                  return;
              }
              // A file without matches needs neither its name converted nor the lock.
              if (inFile == 0)
                  return;
              // Converted before the lock is taken, keeping the shared section short.
              const QString file = fileNameFromNative(path);
              const std::lock_guard<std::mutex> guard(lock);
              count.total += inFile;
              matched.append(file);
          }, cancelled);
    if (isSet(cancelled))
        return cancelledCount();
    // When the walk reports it did not complete, its partial count is dropped and the count is
    // done again over the list searchableProjectFiles builds, through the overload above.
    if (!complete)
        return countProjectMatches(
            projectsearch::searchableProjectFiles(roots, patterns, kProjectFileLimit, cancelled), query, cancelled);
    // Only the files that matched are put in order.
    for (const qsizetype index : ProjectPathOrder().sortedOrder(matched))
        count.matchedFiles.append(QUrl::fromLocalFile(matched[index]));
    return count;
}

// Each file is read again, replaced in memory and written back; the outcome changes only after a
// successful write, so `total` and `changedPaths` cover exactly the files written.
ReplaceOutcome replaceInFiles(const QList<QUrl>& files, const FindQuery& query, const QString& replacement)
{
    ReplaceOutcome outcome;
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
    if (!matcher)
        return outcome;
    // The replacement is expanded from one object built once for every file.
    const ProjectMatcher::Replacement expansion(*matcher, replacement);
    std::mutex lock;
    projectsearch::forEachFileInParallel(
        files.size(), *matcher, [&](qsizetype index, projectsearch::ProjectFileReader& reader) {
            // The same standardized path is read, written and recorded in `changedPaths`.
            const QString path = standardizedFilePath(files[index]);
            const auto read = reader.read(path);
            if (read == projectsearch::ProjectFileReader::Read::tooLarge) {
                const std::lock_guard<std::mutex> guard(lock);
                ++outcome.unsearchedFiles;
                return true;
            }
            if (read != projectsearch::ProjectFileReader::Read::ok || !reader.holdsText())
                return true;
            const ReplacedBytes replaced
                = replacingAllMatches(reader.bytes(), *matcher, expansion, reader.scratch);
            // A file the engine gave up on is left untouched and counted as unsearched.
            if (replaced.status == ReplacedBytes::Status::tooComplex) {
                const std::lock_guard<std::mutex> guard(lock);
                ++outcome.unsearchedFiles;
                return true;
            }
            // noMatch: the file no longer matches since it was counted; skipped and not counted.
            if (replaced.status != ReplacedBytes::Status::replaced)
                return true;
            // fromRawData wraps the new bytes without copying them; `replaced` outlives the write,
            // as it stays in scope until this worker call returns.
            const QByteArray bytes
                = QByteArray::fromRawData(replaced.bytes.data(), qsizetype(replaced.bytes.size()));
            // A failed write leaves the file as it was and is not counted.
            if (!writeFileAtomically(path, bytes).ok)
                return true;
            const std::lock_guard<std::mutex> guard(lock);
            outcome.total += replaced.replacements;
            outcome.changedPaths.insert(path);
            return true;
        });
    return outcome;
}

} // namespace projectreplace
