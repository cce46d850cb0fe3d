// Compressed run bytes; see the header.
#include "text/CompressedRunBytes.h"

#include <lz4.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace compressedrunbytes
{
namespace
{

// A block compressed to more than this share of its bytes stays raw.
constexpr size_t kWorthNumerator = 3;
constexpr size_t kWorthDenominator = 4;
// Below this many bytes the saving is smaller than what a decoding costs.
constexpr size_t kSmallest = 64;

// The blocks a thread reads at once: the one a lookup lands in, its
// neighbours when a walk crosses an edge, and the one a writer copies from.
constexpr size_t kCachedBlocks = 4;

struct Decoded {
    quint64 id = 0;
    std::vector<quint8> bytes;
};

struct Cache {
    std::array<Decoded, kCachedBlocks> entries;
    size_t next = 0;
    quint64 decodings = 0;
};

thread_local Cache cache;

std::atomic<quint64> lastId {0};

} // namespace

std::vector<quint8> compress(const quint8* raw, size_t size)
{
    if (size < kSmallest || size > size_t(LZ4_MAX_INPUT_SIZE))
        return {};
    const auto bound = size_t(LZ4_compressBound(int(size)));
    std::vector<quint8> packed(bound);
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(raw),
        reinterpret_cast<char*>(packed.data()), int(size), int(packed.size()));
    if (written <= 0 || size_t(written) * kWorthDenominator > size * kWorthNumerator)
        return {};
    // Only what the compression wrote: a copy, so the vector holds no spare room.
    return std::vector<quint8>(packed.begin(), packed.begin() + written);
}

quint64 newId()
{
    return lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

const quint8* decoded(quint64 id, const std::vector<quint8>& packed, size_t rawSize)
{
    for (Decoded& entry : cache.entries) {
        if (entry.id == id)
            return entry.bytes.data();
    }
    Decoded& entry = cache.entries[cache.next];
    cache.next = (cache.next + 1) % kCachedBlocks;
    entry.bytes.resize(rawSize);
    const int read = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
        reinterpret_cast<char*>(entry.bytes.data()), int(packed.size()), int(rawSize));
    // The bytes were compressed here and never change: anything else is a
    // broken heap, not a condition to recover from.
    if (read != int(rawSize))
        std::abort();
    entry.id = id;
    ++cache.decodings;
    return entry.bytes.data();
}

quint64 decodingsOnThisThread()
{
    return cache.decodings;
}

} // namespace compressedrunbytes
