// The collect stage of a project-wide find: the files searched put in
// results order, up to the limit, and the point past which no file can
// change the results.
#pragma once

#include "workspace/ProjectFileEnumeration.h"
#include "workspace/ProjectMatcher.h"
#include "workspace/ProjectSearchMatching.h"
#include "workspace/ProjectSearchTypes.h"

#include <QFile>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace projectsearch
{

// Every non-empty match in the files, in file and text order, up to `limit`;
// the files are searched in parallel, with the result of a serial search.
// Once `control` is cancelled, each thread stops within the file it is at
// and the outcome is to be dropped.
ProjectSearchOutcome searchProjectFiles(const QList<QUrl>& files, const ProjectMatcher& matcher,
    int limit = kMatchLimit, SearchControl* control = nullptr);

// The files found so far in results order, and the point past which no file
// can change the results: the file where the matches before it and its own
// first exceed the limit.
class FoundFiles
{
public:
    FoundFiles(qsizetype limit, int threads)
        : limit(limit)
        , seen(size_t(threads))
    {
    }

    // Whether the file at `nativePath` sorts past the cut, so need not be
    // searched. Asked for every file the walk finds: each thread compares
    // with its own copy of the cut, taken again only when the cut has moved;
    // paths the order cannot compare as bytes are compared as text, which
    // still costs less than reading the file.
    bool isPastCut(int thread, std::string_view nativePath)
    {
        const SeenCut* cut = cutSeenBy(thread);
        if (!cut)
            return false;
        if (const std::optional<int> order = paths.compareBytes(nativePath, cut->path))
            return *order > 0;
        return paths.compare(QFile::decodeName(QByteArray(nativePath.data(), qsizetype(nativePath.size()))),
                   cut->text)
            > 0;
    }

    // The same for every file in the folder at `nativePath`, asked before
    // it is listed: once the cut is known, most of the project's folders
    // need not be listed at all.
    bool isFolderPastCut(int thread, std::string_view nativePath)
    {
        const SeenCut* cut = cutSeenBy(thread);
        return cut && paths.everyPathUnderSortsAfter(nativePath, cut->path);
    }

    // The matches known so far in the files that sort before `path`: the
    // matches of the file at `path` that can still be shown are at most the
    // limit less these.
    qsizetype matchesBefore(const QString& path)
    {
        // Asked at every matching file's first match, under the lock: a
        // path comparison costs far more than adding up the counts.
        const std::lock_guard<std::mutex> guard(lock);
        const auto end = std::lower_bound(files.begin(), files.end(), path,
            [&](const FoundFile& file, const QString& p) { return paths.compare(file.path, p) < 0; });
        qsizetype before = 0;
        for (auto file = files.begin(); file != end; ++file)
            before += file->count;
        return before;
    }

    void add(FoundFile&& file)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (cut >= 0 && paths.compare(file.path, files[size_t(cut)].path) >= 0)
            return;
        const qsizetype count = file.count;
        const auto at = std::upper_bound(files.begin(), files.end(), file,
            [&](const FoundFile& a, const FoundFile& b) { return paths.compare(a.path, b.path) < 0; });
        const qsizetype insertedAt = at - files.begin();
        files.insert(at, std::move(file));
        throughCut += count;
        if (cut >= 0)
            cut += insertedAt <= cut ? 1 : 0;
        else if (throughCut > limit)
            cut = qsizetype(files.size()) - 1;
        else
            return;
        // The cut moves back while the files before it hold more than the
        // limit on their own; the files past it are of no use.
        while (cut > 0 && throughCut - files[size_t(cut)].count > limit) {
            throughCut -= files[size_t(cut)].count;
            --cut;
        }
        files.erase(files.begin() + cut + 1, files.end());
        const QByteArray& path = files[size_t(cut)].nativePath;
        cutPath.assign(path.constData(), size_t(path.size()));
        cutText = files[size_t(cut)].path;
        cutVersion.fetch_add(1, std::memory_order_release);
    }

    // The cut file's path as bytes and as text.
    struct alignas(64) SeenCut {
        uint64_t version = 0;
        std::string path;
        QString text;
    };

    // The thread's copy of the cut path, taken again when the cut has
    // moved; none while there is no cut.
    const SeenCut* cutSeenBy(int thread)
    {
        const uint64_t version = cutVersion.load(std::memory_order_acquire);
        if (version == 0)
            return nullptr;
        SeenCut& mine = seen[size_t(thread)];
        if (mine.version != version) {
            const std::lock_guard<std::mutex> guard(lock);
            mine.path = cutPath;
            mine.text = cutText;
            mine.version = cutVersion.load(std::memory_order_relaxed);
        }
        return &mine;
    }

    std::vector<FoundFile> take()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return std::move(files);
    }

private:
    const qsizetype limit;
    const ProjectPathOrder paths;
    std::mutex lock;
    std::vector<FoundFile> files; // in results order
    qsizetype cut = -1; // index of the cut file, when there is one
    qsizetype throughCut = 0; // matches in the files up to the cut, or in all without one
    std::string cutPath;
    QString cutText;
    std::atomic<uint64_t> cutVersion {0}; // 0 while there is no cut
    std::vector<SeenCut> seen; // by thread
};

// The files a search shows, in results order, and the matches each shows:
// all of each file's up to the limit, then what the limit leaves of the
// file it falls in.
struct ShownFiles {
    std::vector<FoundFile> files; // every file found, in results order
    struct Shown {
        size_t file; // index into `files`
        qsizetype matches;
    };
    std::vector<Shown> shown;
    // One match (no line) per shown file, under its path, and the files left
    // unsearched before the limit: what nameFilesForResults names.
    ProjectSearchOutcome named;
    bool dropped = false; // the limit cut the matches short
};
ShownFiles chooseShownFiles(std::vector<FoundFile> files, qsizetype limit);

} // namespace projectsearch
