// Packed attribute runs kept compressed while nothing changes them. A whole-
// text colouring of a long minified line is millions of runs of a unit or
// two, repeating the same few patterns of colours and lengths, so a block's
// run bytes shrink to a fraction under a fast LZ compression.
//
// Compressed bytes are immutable: any thread may read them, each decoding
// into a small cache of its own, keyed by an id the bytes get when they are
// compressed (never reused), so no reader writes what another reads.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace compressedrunbytes
{

// `size` bytes at `raw` compressed, or nothing when that would save too
// little to be worth a decoding on every read.
std::vector<quint8> compress(const quint8* raw, size_t size);

// A fresh id for newly compressed bytes; never 0.
quint64 newId();

// The `rawSize` bytes that `packed` (compressed under `id`) holds, decoded on
// the calling thread. Valid until this thread decodes a few other ids.
const quint8* decoded(quint64 id, const std::vector<quint8>& packed, size_t rawSize);

// The number of decodings this thread has made; for tests of the cache.
quint64 decodingsOnThisThread();

} // namespace compressedrunbytes
