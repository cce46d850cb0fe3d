// The block decoders against a plain reading of the same bytes: which
// characters a block vouches for, where it stops and their values, with
// every kind of byte at every offset and across the block's end.
#include "terminal/TerminalUtf8Block.h"
#include "terminal/TerminalCharacters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{

// The characters a block may take, read one after another from the start.
Utf8Block expectedBlock(const uint8_t* bytes)
{
    Utf8Block block;
    int at = 0;
    while (at < Utf8Block::kBytes) {
        const uint8_t lead = bytes[at];
        const int length = lead < 0x80     ? 1
            : lead >= 0xC2 && lead <= 0xDF ? 2
            : lead >= 0xE0 && lead <= 0xEF ? 3
            : lead >= 0xF0 && lead <= 0xF4 ? 4
                                           : 0;
        if (length == 0 || at + length > Utf8Block::kBytes)
            break;
        bool whole = true;
        for (int i = 1; i < length; ++i)
            whole = whole && (bytes[at + i] & 0xC0) == 0x80;
        if (!whole)
            break;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            value = value << 6 | (bytes[at + i] & 0x3F);
        // Controls, DEL and overlong forms of them; surrogates; overlong or
        // too large four-byte forms.
        if (value < 0x20 || value == 0x7F || (length > 1 && value < 0x80)
            || (value >= 0xD800 && value <= 0xDFFF) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            break;
        if (length == 4)
            value = Utf8Block::kFourByteValue;
        block.starts |= uint64_t(1) << at;
        block.values[at] = uint16_t(value);
        at += length;
    }
    block.length = at;
    return block;
}

void expectBlock(Utf8BlockDecoder decode, const std::vector<uint8_t>& bytes, size_t from, const char* name)
{
    Utf8Block block;
    decode(bytes.data() + from, block);
    const Utf8Block expected = expectedBlock(bytes.data() + from);
    const std::string where = std::string(name) + " from " + std::to_string(from);
    ASSERT_EQ(block.length, expected.length) << where;
    ASSERT_EQ(block.starts, expected.starts) << where;
    for (int i = 0; i < Utf8Block::kBytes; ++i) {
        if (expected.starts >> i & 1) {
            ASSERT_EQ(block.values[i], expected.values[i]) << where << " at " << i;
        }
    }
}

std::vector<Utf8BlockDecoder> decoders()
{
    std::vector<Utf8BlockDecoder> all;
#if defined(__SSE2__)
    all.push_back(decodeUtf8BlockSse2);
    if (__builtin_cpu_supports("avx2"))
        all.push_back(decodeUtf8BlockAvx2);
#endif
    return all;
}

} // namespace

TEST(TerminalUtf8Block, DecodersTakeExactlyThePrintableCharactersTheyVouchFor)
{
    if (utf8BlockDecoder() == nullptr)
        GTEST_SKIP() << "no block decoder on this processor";
    // Callers find four-byte characters by their width.
    EXPECT_EQ(terminalCharacterWidth(Utf8Block::kFourByteValue), 0);
    const std::string pieces[] = {"a", " ", "~", "é", "ж", "ß", "\u07FF", "漢", "─", "\uFFFD", "\uFFFF", "😀",
        "\xC2\x85", "\xC2\x9B", // C1 scalars: printable
        "\x1b", "\n", "\x7F", "\x00"s, // controls and DEL
        "\xC3", "\x80", "\xBF", "\xC0\xAF", "\xC1\x81", // cut off, stray, overlong two-byte
        "\xE0\x80\x80", "\xE0\x81\xBF", "\xE0\x82\x80",
        "\xE0\x9F\xBF", // overlong three-byte, below 0x80 or not
        "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xEE\x80\x80", // around the surrogates
        "\xE2\x82", "\xE2\x28\xA1", "\xF8", "\xFF", // cut off, broken, invalid leads
        "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xF0\x9F\x98", "\U0002F800"}; // four-byte forms around the limits, cut off, past the width table
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        // Mostly text, now and then something else.
        std::vector<uint8_t> bytes;
        while (bytes.size() < 200) {
            const std::string& piece
                = pieces[random() % 4 == 0 ? random() % std::size(pieces) : random() % 12];
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        for (const Utf8BlockDecoder decode : decoders()) {
            const char* name = decode == decoders().front() ? "SSE2" : "AVX2";
            for (size_t from = 0; from + Utf8Block::kReadBytes <= bytes.size(); ++from)
                expectBlock(decode, bytes, from, name);
        }
    }
}
