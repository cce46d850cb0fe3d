// UTF-8 decoding across chunk boundaries; see IncrementalUTF8Decoder.h.
#include "terminal/IncrementalUTF8Decoder.h"

namespace
{

bool isContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

int sequenceLength(uint8_t lead)
{
    // Unlike the settings validator, C0, C1 and F5 to F7 are accepted as leads, so overlong forms
    // decode to their value.
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 0;
}

} // namespace

char32_t IncrementalUTF8Decoder::scalarFromBytes(const uint8_t* bytes, int length)
{
    // Indexed by sequence length; entries 0 and 1 are never used.
    static constexpr uint8_t leadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t value = bytes[0] & leadMask[length];
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (bytes[i] & 0x3F);
    // Out-of-range values become U+FFFD: F7 BF BF BF decodes to 0x1FFFFF and is replaced.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return kReplacement;
    return value;
}

int IncrementalUTF8Decoder::push(uint8_t byte, char32_t out[2])
{
    int emitted = 0;
    // While a sequence is open, continuation bytes are collected until `needed` is reached.
    if (count > 0) {
        if (isContinuation(byte)) {
            m_pending[count++] = byte;
            if (count < needed)
                return 0;
            out[0] = scalarFromBytes(m_pending.data(), count);
            count = 0;
            return 1;
        }
        // The open sequence is broken; the byte starts afresh.
        out[emitted++] = kReplacement;
        count = 0;
    }
    if (byte < 0x80) {
        out[emitted++] = byte;
        return emitted;
    }
    needed = sequenceLength(byte);
    // A stray continuation byte (80 to BF) or F8 to FF starts no sequence and becomes U+FFFD at
    // once.
    if (needed == 0) {
        out[emitted++] = kReplacement;
        return emitted;
    }
    m_pending[0] = byte;
    count = 1;
    return emitted;
}

std::vector<char32_t> IncrementalUTF8Decoder::decode(QByteArrayView chunk)
{
    std::vector<char32_t> scalars;
    scalars.reserve(chunk.size());
    char32_t out[2];
    for (const char c : chunk) {
        const int n = push(static_cast<uint8_t>(c), out);
        // Bytes of an unfinished sequence at the end of a chunk stay in m_pending for the next
        // call; decode never flushes them, and reset() drops them without emitting a replacement.
        scalars.insert(scalars.end(), out, out + n);
    }
    return scalars;
}
