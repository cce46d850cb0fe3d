// Reading the files of a project-wide find: one reader per thread, and the
// files of a list handed out to all cores.
#pragma once

#include "text/ThreadNames.h"
#include "workspace/ProjectMatcher.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace projectsearch
{

// The helper threads of a search.
constexpr const char* kSearchThreadName = workers::threads::kProjectSearch;

// Unmaps a reader's buffer.
struct ReadBufferRelease {
    size_t bytes = 0;
    void operator()(char* data) const;
};

// One thread's reader of project files: the bytes of the file it read last
// and the matcher's scratch memory.
class ProjectFileReader
{
public:
    explicit ProjectFileReader(const ProjectMatcher& matcher);
    enum class Read {
        ok, // bytes() holds the whole file
        skipped, // not a regular file, or unreadable
        tooLarge,
    };
    Read read(const QString& path);
    Read read(const char* nativePath); // the path's bytes
    std::string_view bytes() const { return {buffer.get(), size}; }
    // Once set, a read under way stops within a few megabytes and the file
    // is skipped.
    const std::atomic<bool>* cancelled = nullptr;
    // Whether the bytes are text a project search looks at: strict UTF-8
    // (a leading byte-order mark kept as a character) without any NUL.
    // False too once `cancelled` is set.
    bool holdsText() const;
    ProjectMatcher::Scratch scratch;

private:
    bool reserve(size_t bytes); // keeps nothing of what the buffer held

    // Memory mapped with its pages in place: a search reads into it at once,
    // and touching fresh pages one fault at a time would hold up every
    // thread of the search on the process's memory map.
    using Buffer = std::unique_ptr<char, ReadBufferRelease>;
    static Buffer allocate(size_t bytes);

    static constexpr size_t kReadPiece = size_t(4) << 20;
    static constexpr size_t kPopulatedAtOnce = kReadPiece;
    Buffer buffer; // not zeroed: every byte used is read first
    size_t capacity = 0;
    size_t size = 0;
};

// Runs `work(index, reader)` for the indices 0..count-1 on all cores, each
// thread with its own reader; indices are handed out in ascending order.
// `work` returns false to stop handing out further indices, as does
// `cancelled` once set (the readers then stop within the file they read).
void forEachFileInParallel(qsizetype count, const ProjectMatcher& matcher,
    const std::function<bool(qsizetype index, ProjectFileReader& reader)>& work,
    const std::atomic<bool>* cancelled = nullptr);
} // namespace projectsearch
