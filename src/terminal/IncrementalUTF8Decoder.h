// A UTF-8 decoder that carries an unfinished sequence from one chunk of
// child output to the next. Ill-formed bytes become U+FFFD; overlong forms
// are accepted with their value.
#pragma once

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <vector>

class IncrementalUTF8Decoder
{
public:
    static constexpr char32_t kReplacement = 0xFFFD;

    // Feeds one byte; writes the scalars it completes to `out` and returns
    // their number (0, 1 or 2: a broken sequence and the byte that broke it).
    int push(uint8_t byte, char32_t out[2]);

    // Decodes a whole chunk; bytes of an unfinished sequence stay pending.
    std::vector<char32_t> decode(QByteArrayView chunk);

    int pendingCount() const { return count; }
    void reset() { count = 0; }

    // The value of one complete sequence of 2 to 4 bytes.
    static char32_t scalarFromBytes(const uint8_t* bytes, int length);

private:
    std::array<uint8_t, 4> m_pending {};
    int count = 0;
    int needed = 0;
};
