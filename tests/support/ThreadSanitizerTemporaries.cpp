// Test programs built with the thread sanitizer only: mkostemp gets its
// descriptor through open(), which the sanitizer intercepts.
//
// The sanitizer does not intercept mkostemp, so it never saw the descriptor
// a save's temporary got: a number the GUI thread had just used for a file
// Qt opened and closed (both out of its sight as well) kept that use in the
// sanitizer's records, and the save worker's close of its temporary was
// reported as racing with the GUI thread's fstat of another file. A
// descriptor made by open() starts afresh in those records. The names are
// made as glibc makes them: six letters or digits in place of the X's.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" int mkostemp(char* name, int flags)
{
    constexpr size_t kRandom = 6;
    const size_t length = std::strlen(name);
    if (length < kRandom || std::strcmp(name + length - kRandom, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(
        std::random_device {}() ^ std::uint64_t(reinterpret_cast<std::uintptr_t>(&errno)));
    for (int attempt = 0; attempt < 100000; ++attempt) {
        for (size_t i = length - kRandom; i < length; ++i)
            name[i] = kLetters[random() % (sizeof(kLetters) - 1)];
        const int descriptor = ::open(name, O_RDWR | O_CREAT | O_EXCL | (flags & ~O_ACCMODE), 0600);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

