// UTF-8 decoded 64 bytes at a time, for the parser's runs of printed text.
// One character after another, each position waits on the length of the
// character before it and the work is one long chain; here every byte of a
// block is classified at once, every position's value is assembled side by
// side, and the characters come out of a mask of where they begin.
//
// A block vouches only for the common characters and stops at the first
// byte it does not: what it leaves goes to the character-by-character
// decoder, which defines the result for everything.
//
// SSE2 (part of every x86-64 machine), or AVX2 where the processor has it;
// elsewhere there is no block decoder and text goes character by character.
#pragma once

#include <cstdint>

struct Utf8Block {
    // Bytes decoded per block, and bytes that must be readable from its
    // start (a character's last bytes are read from its first byte on).
    static constexpr int kBytes = 64;
    static constexpr int kReadBytes = kBytes + 3;

    // The value given for a four-byte character, which does not fit: a
    // combining mark, so that a caller looking at widths stops there and
    // reads the character itself.
    static constexpr uint16_t kFourByteValue = 0x0300;

    // The block's first characters: printable ASCII (0x20-0x7E) and whole
    // sequences of two to four bytes of values from 0x80 up that are no
    // surrogates, in the shortest form for four bytes and three bytes from
    // 0x80. They end before the first byte that is none of these (a control,
    // DEL, an overlong, ill-formed or too large sequence) or that belongs to
    // a character running past the block.
    uint64_t starts = 0; // bit i: a character begins at byte i
    int length = 0; // the bytes those characters take
    alignas(32) uint16_t values[kBytes]; // values[i]: the character beginning at byte i
};

// Fills `block` from the Utf8Block::kReadBytes bytes at `bytes`.
using Utf8BlockDecoder = void (*)(const uint8_t* bytes, Utf8Block& block);

// The fastest decoder this processor runs; null when there is none.
Utf8BlockDecoder utf8BlockDecoder();

#if defined(__SSE2__)
void decodeUtf8BlockSse2(const uint8_t* bytes, Utf8Block& block);
// Only where the processor has AVX2.
void decodeUtf8BlockAvx2(const uint8_t* bytes, Utf8Block& block);
#endif
