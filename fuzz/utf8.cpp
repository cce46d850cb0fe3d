// UTF-8 decoding: the whole-text decoder, the piecewise decoder fed in
// pieces the input chooses, and an independent reference (maximal subparts
// become one U+FFFD each) must give the same text, the same kept ill-formed
// sequences and the same line starts; encoding the text with its kept
// sequences gives back the input byte for byte. The terminal's decoder, fed
// whole and in pieces, must give the same scalars.
#include "FuzzInput.h"

#include "terminal/IncrementalUTF8Decoder.h"
#include "text/TextStorage.h"
#include "text/Utf8.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

namespace
{

// Decoding by the table of well-formed sequences in the Unicode standard.
Utf8DecodedText referenceDecode(const uint8_t* bytes, size_t size)
{
    Utf8DecodedText result;
    QString text;
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text += QChar(lead);
            ++i;
            continue;
        }
        int length = 0;
        uint8_t secondLow = 0x80;
        uint8_t secondHigh = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0)
                secondLow = 0xA0;
            if (lead == 0xED)
                secondHigh = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0)
                secondLow = 0x90;
            if (lead == 0xF4)
                secondHigh = 0x8F;
        }
        // The longest prefix of a well-formed sequence from here.
        int valid = length == 0 ? 0 : 1;
        for (int k = 1; k < length && i + size_t(k) < size; ++k) {
            const uint8_t next = bytes[i + size_t(k)];
            const uint8_t low = k == 1 ? secondLow : 0x80;
            const uint8_t high = k == 1 ? secondHigh : 0xBF;
            if (next < low || next > high)
                break;
            value = (value << 6) | (next & 0x3F);
            valid = k + 1;
        }
        if (length > 0 && valid == length) {
            if (value >= 0x10000) {
                text += QChar::highSurrogate(value);
                text += QChar::lowSurrogate(value);
            } else {
                text += QChar(char16_t(value));
            }
            i += size_t(length);
            continue;
        }
        const size_t taken = valid == 0 ? 1 : size_t(valid);
        result.invalidSequences.push_back(
            {text.size(), QByteArray(reinterpret_cast<const char*>(bytes + i), qsizetype(taken))});
        text += QChar(0xFFFD);
        i += taken;
    }
    result.text = TextBlocks(text);
    return result;
}

void checkSame(const Utf8DecodedText& a, const Utf8DecodedText& b)
{
    FUZZ_CHECK(a.text.equals(b.text));
    FUZZ_CHECK(a.invalidSequences == b.invalidSequences);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit cpuTimeLimit;
    if (size < 2)
        return 0;
    // The first two bytes choose the pieces; the rest is the file.
    uint32_t seed = uint32_t(data[0] | data[1] << 8) | 1u;
    const uint8_t* bytes = data + 2;
    size = size - 2;
    const QByteArrayView file(bytes, qsizetype(size));

    const Utf8DecodedText whole = decodeUtf8Leniently(file);
    const Utf8DecodedText reference = referenceDecode(bytes, size);
    checkSame(whole, reference);
    FUZZ_CHECK(whole.lineStarts == TextStorage::lineStartsOf(whole.text));
    FUZZ_CHECK(encodeUtf8(whole.text.toString(), whole.invalidSequences) == file);

    const auto nextPiece = [&seed](size_t left) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return std::min<size_t>(left, seed % 9);
    };

    // Read as FileReading reads: what a piece leaves undecoded goes in front
    // of the next one. The expected size may be wrong (a file that grew).
    // Half the time as a file is read, each block kept in bytes where its
    // units fit.
    const bool bytesWhereTheyFit = (seed >> 7) & 1;
    Utf8StreamDecoder stream(qsizetype(seed % (size + 8)), bytesWhereTheyFit);
    QByteArray pending;
    size_t at = 0;
    for (;;) {
        const size_t length = nextPiece(size - at);
        pending.append(reinterpret_cast<const char*>(bytes + at), qsizetype(length));
        at += length;
        const bool last = at == size;
        const qsizetype used = stream.decode(pending, last);
        FUZZ_CHECK(used >= 0 && used <= pending.size());
        if (last) {
            FUZZ_CHECK(used == pending.size());
            break;
        }
        pending.remove(0, used);
        FUZZ_CHECK(pending.size() <= 4);
    }
    const Utf8DecodedText streamed = stream.finish();
    checkSame(streamed, whole);
    FUZZ_CHECK(streamed.lineStarts == whole.lineStarts);
    streamed.text.forEachTextPiece(0, streamed.text.size(), [&](const TextPiece& piece, qsizetype) {
        const QStringView units = piece.isNarrow() ? QStringView() : piece.utf16();
        FUZZ_CHECK(!bytesWhereTheyFit || piece.isNarrow()
            || std::any_of(units.begin(), units.end(), [](QChar c) { return c.unicode() > 0xFF; }));
    });

    // The terminal's decoder carries an unfinished sequence across chunks.
    IncrementalUTF8Decoder wholeDecoder;
    const std::vector<char32_t> scalars = wholeDecoder.decode(file);
    IncrementalUTF8Decoder pieceDecoder;
    std::vector<char32_t> pieceScalars;
    for (size_t from = 0; from < size;) {
        const size_t length = std::max<size_t>(1, nextPiece(size - from));
        const std::vector<char32_t> part
            = pieceDecoder.decode(file.sliced(qsizetype(from), qsizetype(length)));
        pieceScalars.insert(pieceScalars.end(), part.begin(), part.end());
        from += length;
    }
    FUZZ_CHECK(pieceScalars == scalars);
    FUZZ_CHECK(pieceDecoder.pendingCount() == wholeDecoder.pendingCount());
    for (const char32_t scalar : scalars)
        FUZZ_CHECK(scalar <= 0x10FFFF);
    return 0;
}
