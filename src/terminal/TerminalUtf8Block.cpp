// The block decoders of TerminalUtf8Block.h: SSE2 takes a block 16 bytes at
// a time, AVX2 32 at a time; both give the same blocks.
#include "terminal/TerminalUtf8Block.h"

#include <bit>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace
{

// Bit i of each mask stands for byte i of the block.
struct ByteClasses {
    uint64_t ascii = 0;
    uint64_t continuation = 0; // 0x80-0xBF
    uint64_t leads = 0; // 0xC2-0xEF: C0 and C1 begin only overlong forms
    uint64_t lead3 = 0; // 0xE0-0xEF
    uint64_t lead4 = 0; // 0xF0-0xF4: above them only values past U+10FFFF
    uint64_t controls = 0; // 0x00-0x1F and 0x7F
    // E0 80 and E0 81 begin overlong forms of ASCII, controls among them;
    // ED A0 and above begin surrogates; F0 80 to F0 8F overlong forms, F4 90
    // and above values past U+10FFFF.
    uint64_t unusual = 0;
};

// The characters the classes vouch for, from the block's start.
void takeCharacters(const ByteClasses& classes, Utf8Block& block)
{
    const uint64_t starts = classes.ascii | classes.leads | classes.lead4;
    // The continuation bytes the leads call for; those past the block are
    // called for by a character that runs past it.
    const uint64_t expected
        = (classes.leads | classes.lead4) << 1 | (classes.lead3 | classes.lead4) << 2 | classes.lead4 << 3;
    const bool runsPast = (classes.leads >> 63 | classes.lead3 >> 62 | classes.lead4 >> 61) != 0;
    const uint64_t invalid = ~(starts | classes.continuation);
    const uint64_t errors = (expected ^ classes.continuation) | invalid | classes.controls | classes.unusual;
    const int end = errors != 0 ? std::countr_zero(errors) : Utf8Block::kBytes;
    int length = end;
    if (end < Utf8Block::kBytes ? (expected >> end & 1) != 0 : runsPast) {
        // That byte lies inside a character, which is left out too.
        const uint64_t earlier = end < 64 ? starts & ((uint64_t(1) << end) - 1) : starts;
        length = earlier != 0 ? 63 - std::countl_zero(earlier) : 0;
    }
    block.length = length;
    block.starts = length < 64 ? starts & ((uint64_t(1) << length) - 1) : starts;
}

} // namespace

#if defined(__SSE2__)

void decodeUtf8BlockSse2(const uint8_t* bytes, Utf8Block& block)
{
    const auto load
        = [bytes](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset)); };
    const auto byte = [](unsigned value) { return _mm_set1_epi8(char(value)); };
    // Each position's value as if a character began there, in 16-bit lanes:
    // one vector for the even positions and one for the odd, a lane holding
    // the first two bytes (little-endian) and the next lane's low byte the
    // third.
    const auto values = [](__m128i firstTwo, __m128i third) {
        const __m128i lead = _mm_and_si128(firstTwo, _mm_set1_epi16(0xFF));
        const __m128i second = _mm_and_si128(_mm_srli_epi16(firstTwo, 8), _mm_set1_epi16(0x3F));
        const __m128i two
            = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(firstTwo, _mm_set1_epi16(0x1F)), 6), second);
        const __m128i three
            = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(firstTwo, 12), _mm_slli_epi16(second, 6)),
                _mm_and_si128(third, _mm_set1_epi16(0x3F)));
        const __m128i multiByte = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0x7F));
        const __m128i threeByte = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0xDF));
        const __m128i fourByte = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0xEF));
        const __m128i asciiOrTwo
            = _mm_or_si128(_mm_andnot_si128(multiByte, lead), _mm_and_si128(multiByte, two));
        const __m128i upToThree
            = _mm_or_si128(_mm_andnot_si128(threeByte, asciiOrTwo), _mm_and_si128(threeByte, three));
        return _mm_or_si128(_mm_andnot_si128(fourByte, upToThree),
            _mm_and_si128(fourByte, _mm_set1_epi16(Utf8Block::kFourByteValue)));
    };
    ByteClasses classes;
    auto* out = reinterpret_cast<__m128i*>(block.values);
    for (int at = 0; at < Utf8Block::kBytes; at += 16) {
        // Signed compares: 0x80-0xFF read as -128 to -1.
        const __m128i text = load(at);
        const __m128i next = load(at + 1);
        const auto bits
            = [at](__m128i matching) { return uint64_t(uint32_t(_mm_movemask_epi8(matching))) << at; };
        classes.ascii |= ~bits(text) & (uint64_t(0xFFFF) << at);
        classes.continuation |= bits(_mm_cmplt_epi8(text, byte(0xC0)));
        const uint64_t leads
            = bits(_mm_and_si128(_mm_cmpgt_epi8(text, byte(0xC1)), _mm_cmplt_epi8(text, byte(0xF0))));
        classes.leads |= leads;
        classes.lead3 |= bits(_mm_cmpgt_epi8(text, byte(0xDF))) & leads;
        classes.lead4
            |= bits(_mm_and_si128(_mm_cmpgt_epi8(text, byte(0xEF)), _mm_cmplt_epi8(text, byte(0xF5))));
        classes.controls |= bits(
            _mm_or_si128(_mm_and_si128(_mm_cmplt_epi8(text, byte(0x20)), _mm_cmpgt_epi8(text, byte(0xFF))),
                _mm_cmpeq_epi8(text, byte(0x7F))));
        classes.unusual |= bits(
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(text, byte(0xE0)), _mm_cmplt_epi8(next, byte(0x82))),
                _mm_and_si128(_mm_cmpeq_epi8(text, byte(0xED)), _mm_cmpgt_epi8(next, byte(0x9F)))));
        classes.unusual |= bits(
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(text, byte(0xF0)), _mm_cmplt_epi8(next, byte(0x90))),
                _mm_and_si128(_mm_cmpeq_epi8(text, byte(0xF4)), _mm_cmpgt_epi8(next, byte(0x8F)))));

        const __m128i even = values(text, load(at + 2));
        const __m128i odd = values(next, load(at + 3));
        _mm_store_si128(out++, _mm_unpacklo_epi16(even, odd));
        _mm_store_si128(out++, _mm_unpackhi_epi16(even, odd));
    }
    takeCharacters(classes, block);
}

namespace
{

#define AVX2 __attribute__((target("avx2")))

AVX2 __m256i load32(const uint8_t* bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

AVX2 __m256i bytes32(unsigned value)
{
    return _mm256_set1_epi8(char(value));
}

// Signed: 0x80-0xFF read as -128 to -1.
AVX2 __m256i below(__m256i a, __m256i b)
{
    return _mm256_cmpgt_epi8(b, a);
}

AVX2 uint64_t bitsAt(__m256i matching, int at)
{
    return uint64_t(uint32_t(_mm256_movemask_epi8(matching))) << at;
}

// As in the SSE2 decoder.
AVX2 __m256i values32(__m256i firstTwo, __m256i third)
{
    const __m256i lead = _mm256_and_si256(firstTwo, _mm256_set1_epi16(0xFF));
    const __m256i second = _mm256_and_si256(_mm256_srli_epi16(firstTwo, 8), _mm256_set1_epi16(0x3F));
    const __m256i two
        = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(firstTwo, _mm256_set1_epi16(0x1F)), 6), second);
    const __m256i three
        = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(firstTwo, 12), _mm256_slli_epi16(second, 6)),
            _mm256_and_si256(third, _mm256_set1_epi16(0x3F)));
    const __m256i multiByte = _mm256_cmpgt_epi16(lead, _mm256_set1_epi16(0x7F));
    const __m256i threeByte = _mm256_cmpgt_epi16(lead, _mm256_set1_epi16(0xDF));
    const __m256i fourByte = _mm256_cmpgt_epi16(lead, _mm256_set1_epi16(0xEF));
    const __m256i upToThree = _mm256_blendv_epi8(_mm256_blendv_epi8(lead, two, multiByte), three, threeByte);
    return _mm256_blendv_epi8(upToThree, _mm256_set1_epi16(Utf8Block::kFourByteValue), fourByte);
}

} // namespace

AVX2 void decodeUtf8BlockAvx2(const uint8_t* bytes, Utf8Block& block)
{
    ByteClasses classes;
    auto* out = reinterpret_cast<__m256i*>(block.values);
    for (int at = 0; at < Utf8Block::kBytes; at += 32) {
        const __m256i text = load32(bytes + at);
        const __m256i next = load32(bytes + at + 1);
        classes.ascii |= ~bitsAt(text, at) & (uint64_t(0xFFFFFFFF) << at);
        classes.continuation |= bitsAt(below(text, bytes32(0xC0)), at);
        const uint64_t leads = bitsAt(
            _mm256_and_si256(_mm256_cmpgt_epi8(text, bytes32(0xC1)), below(text, bytes32(0xF0))), at);
        classes.leads |= leads;
        classes.lead3 |= bitsAt(_mm256_cmpgt_epi8(text, bytes32(0xDF)), at) & leads;
        classes.lead4 |= bitsAt(
            _mm256_and_si256(_mm256_cmpgt_epi8(text, bytes32(0xEF)), below(text, bytes32(0xF5))), at);
        classes.controls |= bitsAt(_mm256_or_si256(_mm256_and_si256(below(text, bytes32(0x20)),
                                                       _mm256_cmpgt_epi8(text, bytes32(0xFF))),
                                       _mm256_cmpeq_epi8(text, bytes32(0x7F))),
            at);
        classes.unusual |= bitsAt(_mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(text, bytes32(0xE0)),
                                                      below(next, bytes32(0x82))),
                                      _mm256_and_si256(_mm256_cmpeq_epi8(text, bytes32(0xED)),
                                          _mm256_cmpgt_epi8(next, bytes32(0x9F)))),
            at);
        classes.unusual |= bitsAt(_mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(text, bytes32(0xF0)),
                                                      below(next, bytes32(0x90))),
                                      _mm256_and_si256(_mm256_cmpeq_epi8(text, bytes32(0xF4)),
                                          _mm256_cmpgt_epi8(next, bytes32(0x8F)))),
            at);

        // Unpacking works within each 128-bit half: the halves of `low` and
        // `high` hold positions 0-7, 16-23 and 8-15, 24-31.
        const __m256i even = values32(text, load32(bytes + at + 2));
        const __m256i odd = values32(next, load32(bytes + at + 3));
        const __m256i low = _mm256_unpacklo_epi16(even, odd);
        const __m256i high = _mm256_unpackhi_epi16(even, odd);
        _mm256_store_si256(out++, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_store_si256(out++, _mm256_permute2x128_si256(low, high, 0x31));
    }
    takeCharacters(classes, block);
}

#undef AVX2

Utf8BlockDecoder utf8BlockDecoder()
{
    static const Utf8BlockDecoder decoder
        = __builtin_cpu_supports("avx2") ? decodeUtf8BlockAvx2 : decodeUtf8BlockSse2;
    return decoder;
}

#else

Utf8BlockDecoder utf8BlockDecoder()
{
    return nullptr;
}

#endif
