// Reading the files of a project-wide find; see the header.
#include "workspace/ProjectFileReader.h"

#include "text/NativeFileNames.h"
#include "text/Workers.h"
#include "workspace/ProjectSearchTypes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace projectsearch
{

ProjectFileReader::ProjectFileReader(const ProjectMatcher& matcher)
    : scratch(matcher)
{
}

ProjectFileReader::Buffer ProjectFileReader::allocate(size_t bytes)
{
    // A large buffer gets its pages a read piece at a time (see read), so
    // that a stopped search never waits for a whole large file's memory.
    const int populate = bytes <= kPopulatedAtOnce ? MAP_POPULATE : 0;
    void* data
        = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (data == MAP_FAILED)
        return Buffer(nullptr, ReadBufferRelease {0});
    return Buffer(static_cast<char*>(data), ReadBufferRelease {bytes});
}

void ReadBufferRelease::operator()(char* data) const
{
    ::munmap(data, bytes);
}

bool ProjectFileReader::reserve(size_t bytes)
{
    // A buffer grown for a large file is not kept for the next one.
    constexpr size_t kKeptCapacity = 4 * 1024 * 1024;
    if (bytes <= capacity && capacity <= std::max(bytes, kKeptCapacity))
        return true;
    // Grown at least twofold, so that a run of ever larger files does not
    // take fresh memory (and its page faults) for each of them.
    const size_t allocated = std::max<size_t>({bytes, 256 * 1024,
        capacity < kKeptCapacity && bytes <= kKeptCapacity ? std::min(capacity * 2, kKeptCapacity) : 0});
    buffer.reset();
    buffer = allocate(allocated);
    capacity = buffer ? allocated : 0;
    return bool(buffer);
}

ProjectFileReader::Read ProjectFileReader::read(const QString& path)
{
    return read(nativeFileName(path).constData());
}

ProjectFileReader::Read ProjectFileReader::read(const char* nativePath)
{
    size = 0;
    // Non-blocking, so that opening a pipe never waits for a writer; a pipe
    // or device is then passed over as not a regular file.
    const int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Read::skipped;
    const auto done = [fd](Read read) {
        ::close(fd);
        return read;
    };
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return done(Read::skipped);
    if (info.st_size > kLargestSearchedFile)
        return done(Read::tooLarge);
    // The file is read as far as its size when it was opened, without a
    // further call to find its end; one that tells no size (as files of
    // /proc do) is read to its end, as long as it stays within the limit.
    if (!reserve(size_t(info.st_size) + 1))
        return done(Read::skipped);
    const size_t expected = size_t(info.st_size);
    for (;;) {
        if (expected > 0 && size >= expected)
            break;
        if (size == capacity) {
            if (qint64(capacity) > kLargestSearchedFile)
                return done(Read::tooLarge);
            // Growing keeps what was read.
            const size_t grown = std::min<size_t>(capacity * 2, size_t(kLargestSearchedFile) + 1);
            Buffer larger = allocate(grown);
            if (!larger)
                return done(Read::skipped);
            std::memcpy(larger.get(), buffer.get(), size);
            buffer = std::move(larger);
            capacity = grown;
        }
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            size = 0;
            return done(Read::skipped);
        }
        const size_t piece = std::min(capacity - size, kReadPiece);
        // Pages in place before the read, as MAP_POPULATE puts them for
        // smaller buffers (a kernel without this leaves them to the read).
        if (capacity > kPopulatedAtOnce)
            ::madvise(buffer.get() + size, piece, MADV_POPULATE_WRITE);
        const ssize_t got = ::read(fd, buffer.get() + size, piece);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            size = 0;
            return done(Read::skipped);
        }
        if (got == 0)
            break;
        size += size_t(got);
    }
    return done(Read::ok);
}

bool ProjectFileReader::holdsText() const
{
    // Both a window at a time with a flag, so that a stopped search does not
    // go on through the rest of a large file.
    const std::string_view all = bytes();
    if (!cancelled)
        return std::memchr(all.data(), 0, all.size()) == nullptr && isValidUtf8(all);
    for (size_t at = 0; at < all.size(); at += ProjectMatcher::kCancelCheckBytes) {
        const size_t length = std::min(all.size() - at, ProjectMatcher::kCancelCheckBytes);
        if (std::memchr(all.data() + at, 0, length) != nullptr || cancelled->load(std::memory_order_relaxed))
            return false;
    }
    return isValidUtf8(all, cancelled).value_or(false);
}

void forEachFileInParallel(qsizetype count, const ProjectMatcher& matcher,
    const std::function<bool(qsizetype index, ProjectFileReader& reader)>& work,
    const std::atomic<bool>* cancelled)
{
    std::atomic<qsizetype> next {0};
    std::atomic<bool> stop {false};
    const int threads = int(std::min<qsizetype>(count, workers::coreCount()));
    workers::runOnNamedThreads(kSearchThreadName, threads, [&](int) {
        ProjectFileReader reader(matcher);
        reader.cancelled = cancelled;
        while (!stop.load(std::memory_order_relaxed)
            && !(cancelled && cancelled->load(std::memory_order_relaxed))) {
            const qsizetype index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count)
                return;
            if (!work(index, reader))
                stop = true;
        }
    });
}
} // namespace projectsearch
