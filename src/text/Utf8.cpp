// Lenient UTF-8 decoding and byte-keeping encoding; see the header.
#include "text/Utf8.h"

#include <QtAlgorithms>

#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// Asks for the large pages inside [begin, begin + bytes) of a fresh buffer
// of many megabytes: filling it then takes one fault per two megabytes
// rather than one per page, which is most of the cost of decoding a large
// file. Only a hint; the kernel may decline.
void adviseLargePages(void* begin, std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t kLargePage = std::uintptr_t(1) << 21;
    if (bytes < 2 * kLargePage)
        return;
    const std::uintptr_t start
        = (reinterpret_cast<std::uintptr_t>(begin) + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t stop = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kLargePage - 1);
    if (stop > start)
        madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

// One call's decoding: the bytes, the text it writes into and the count
// written so far, and the line starts and ill-formed sequences it adds to.
// Its steps are forced inline: as one function the state stays in
// registers, while a step left out of line made every loop reload it.
struct Utf8DecodeRun {
    QByteArrayView bytes;
    const unsigned char* in;
    qsizetype size;
    char16_t* out;
    qsizetype written;
    qsizetype shift; // the position in the text of out[0]
    Utf8DecodedText& result;

    // A line starts after LF, and after CR unless LF follows (the pair is
    // one break); `byte` is the index of the LF or CR, `unit` its position.
    Q_ALWAYS_INLINE void noteAsciiBreak(qsizetype byte, qsizetype unit)
    {
        if (in[byte] == '\r' && byte + 1 < size && in[byte + 1] == '\n')
            return;
        result.lineStarts.push_back(shift + unit + 1);
    }

    // Line starts after a block's LF bits (no CR in the block): one resize,
    // then the positions.
    Q_ALWAYS_INLINE void noteLineFeeds(quint64 mask, qsizetype unit)
    {
        const size_t old = result.lineStarts.size();
        result.lineStarts.resize(old + size_t(qPopulationCount(mask)));
        qsizetype* next = result.lineStarts.data() + old;
        for (; mask != 0; mask &= mask - 1)
            *next++ = shift + unit + qCountTrailingZeroBits(mask) + 1;
    }

    // Copies runs of ASCII before `blockEnd`, sixty-four, then sixteen, then
    // eight bytes at a time; returns where the run stopped.
    Q_ALWAYS_INLINE qsizetype copyAsciiRuns(qsizetype i, qsizetype blockEnd)
    {
#ifdef __SSE2__
        i = copyAscii64(i, blockEnd);
        i = copyAscii16(i, blockEnd);
#endif
        while (i + 8 <= blockEnd) {
            quint64 chunk;
            memcpy(&chunk, in + i, 8);
            if (chunk & 0x8080808080808080ULL)
                break;
            for (int k = 0; k < 8; ++k) {
                if (in[i + k] == '\n' || in[i + k] == '\r')
                    noteAsciiBreak(i + k, written);
                out[written++] = in[i + k];
            }
            i += 8;
        }
        return i;
    }

#ifdef __SSE2__
    Q_ALWAYS_INLINE qsizetype copyAscii64(qsizetype i, qsizetype blockEnd)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lineFeed = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        while (i + 64 <= blockEnd) {
            __m128i chunks[4];
            for (int k = 0; k < 4; ++k)
                chunks[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * k));
            if (_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(chunks[0], chunks[1]), _mm_or_si128(chunks[2], chunks[3])))
                != 0)
                break;
            quint64 lineFeeds = 0;
            quint64 carriageReturns = 0;
            for (int k = 0; k < 4; ++k) {
                lineFeeds |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(chunks[k], lineFeed))))
                    << (16 * k);
                carriageReturns
                    |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(chunks[k], carriageReturn))))
                    << (16 * k);
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(out + written + 16 * k), _mm_unpacklo_epi8(chunks[k], zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written + 16 * k + 8),
                    _mm_unpackhi_epi8(chunks[k], zero));
            }
            if (carriageReturns == 0) {
                if (lineFeeds != 0)
                    noteLineFeeds(lineFeeds, written);
            } else {
                for (quint64 mask = lineFeeds | carriageReturns; mask != 0; mask &= mask - 1)
                    noteAsciiBreak(i + qCountTrailingZeroBits(mask), written + qCountTrailingZeroBits(mask));
            }
            written += 64;
            i += 64;
        }
        return i;
    }

    Q_ALWAYS_INLINE qsizetype copyAscii16(qsizetype i, qsizetype blockEnd)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lineFeed = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        while (i + 16 <= blockEnd) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            const int breaks = _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, carriageReturn)));
            for (int mask = breaks; mask != 0; mask &= mask - 1)
                noteAsciiBreak(i + qCountTrailingZeroBits(quint32(mask)),
                    written + qCountTrailingZeroBits(quint32(mask)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written + 8), _mm_unpackhi_epi8(chunk, zero));
            written += 16;
            i += 16;
        }
        return i;
    }
#endif

    // Decodes the one character that starts at `i` (an ASCII byte, a
    // sequence, or an ill-formed subpart); returns the index after it.
    Q_ALWAYS_INLINE qsizetype decodeOne(qsizetype i)
    {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            if (lead == '\n' || lead == '\r')
                noteAsciiBreak(i, written);
            out[written++] = lead;
            return i + 1;
        }
        // Well-formed two- and three-byte sequences, the bulk of non-ASCII
        // text, without the general checks below. E0 and ED have narrower
        // second bytes and take the general path.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size && isContinuation(in[i + 1])) {
            const char16_t code = char16_t(((lead & 0x1F) << 6) | (in[i + 1] & 0x3F));
            out[written++] = code;
            if (code == 0x0085)
                result.lineStarts.push_back(shift + written);
            return i + 2;
        }
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < size && isContinuation(in[i + 1])
            && isContinuation(in[i + 2])) {
            const char16_t code
                = char16_t(((lead & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
            out[written++] = code;
            if (code == 0x2028 || code == 0x2029)
                result.lineStarts.push_back(shift + written);
            return i + 3;
        }
        return decodeSequence(i);
    }

    // Any sequence with the full checks: the length of the sequence and the
    // range its second byte must lie in (Unicode table 3-7); anything else
    // makes the lead byte alone an ill-formed subpart.
    Q_ALWAYS_INLINE qsizetype decodeSequence(qsizetype i)
    {
        const unsigned char lead = in[i];
        int needed = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        qsizetype end = i + 1;
        bool complete = needed > 0;
        for (int k = 0; k < needed; ++k) {
            if (end >= size) {
                complete = false;
                break;
            }
            const unsigned char byte = in[end];
            const bool fits = k == 0 ? byte >= low && byte <= high : isContinuation(byte);
            if (!fits) {
                complete = false;
                break;
            }
            code = (code << 6) | (byte & 0x3F);
            ++end;
        }
        if (!complete) {
            // The maximal subpart [i, end) becomes one replacement character.
            result.invalidSequences.push_back({shift + written, bytes.sliced(i, end - i).toByteArray()});
            out[written++] = kReplacement;
            return end;
        }
        if (code >= 0x10000) {
            out[written++] = QChar::highSurrogate(code);
            out[written++] = QChar::lowSurrogate(code);
        } else {
            out[written++] = char16_t(code);
            if (code == 0x0085 || code == 0x2028 || code == 0x2029)
                result.lineStarts.push_back(shift + written);
        }
        return end;
    }
};

} // namespace

Utf8StreamDecoder::Utf8StreamDecoder(qsizetype expectedBytes, bool bytesWhereTheyFit)
    : keepBytes(bytesWhereTheyFit)
    , expected(std::max<qsizetype>(expectedBytes, 0))
    , blockNarrow(bytesWhereTheyFit)
{
    // Never more UTF-16 units than bytes. Of a text kept in bytes where it
    // fits, most is bytes: the UTF-16 buffer is made at its first block.
    if (keepBytes) {
        narrow = QByteArray(expected, Qt::Uninitialized);
        adviseLargePages(narrow.data(), std::size_t(narrow.size()));
    } else {
        wide = QString(expected, Qt::Uninitialized);
        adviseLargePages(wide.data(), std::size_t(wide.size()) * sizeof(char16_t));
    }
    // Source text has lines of a few dozen bytes: room for most files' line
    // starts at once rather than copying them over while they grow.
    result.lineStarts.reserve(std::size_t(expected / 32 + 1));
    result.lineStarts.push_back(0);
}

void Utf8StreamDecoder::reserveWide(qsizetype count)
{
    if (count <= wide.size())
        return;
    if (wide.isNull()) {
        // Room for the open block and every byte the file is still expected
        // to hold; the pages nothing is written to cost nothing.
        wide = QString(std::max(count, blockBytes + expected - consumed + 4), Qt::Uninitialized);
        adviseLargePages(wide.data(), std::size_t(wide.size()) * sizeof(char16_t));
        return;
    }
    // The file grew since its size was taken.
    wide.resize(std::max(count, wide.size() + wide.size() / 2));
}

void Utf8StreamDecoder::reserveNarrow(qsizetype count)
{
    if (count > narrow.size())
        narrow.resize(std::max(count, narrow.size() + narrow.size() / 2));
}

void Utf8StreamDecoder::widenBlock()
{
    const qsizetype count = narrowWritten - blockStart;
    reserveWide(wideWritten + count);
    const auto* in = reinterpret_cast<const unsigned char*>(narrow.constData()) + blockStart;
    char16_t* out = reinterpret_cast<char16_t*>(wide.data()) + wideWritten;
    for (qsizetype k = 0; k < count; ++k)
        out[k] = in[k];
    narrowWritten = blockStart;
    blockStart = wideWritten;
    wideWritten += count;
    blockNarrow = false;
}

void Utf8StreamDecoder::closeBlock()
{
    if (blockNarrow) {
        if (narrowWritten > blockStart)
            blocks.push_back({true, blockStart, narrowWritten - blockStart});
    } else if (const qsizetype count = wideWritten - blockStart; count > 0) {
        const char16_t* in = reinterpret_cast<const char16_t*>(wide.constData()) + blockStart;
        // Eight units at a time: a unit above U+00FF shows in the high bytes.
        const auto fitsBytes = [&] {
            qsizetype k = 0;
            for (; k + 8 <= count; k += 8) {
                char16_t high = 0;
                for (int j = 0; j < 8; ++j)
                    high |= in[k + j];
                if (high > 0xFF)
                    return false;
            }
            for (; k < count; ++k) {
                if (in[k] > 0xFF)
                    return false;
            }
            return true;
        };
        if (keepBytes && fitsBytes()) {
            reserveNarrow(narrowWritten + count);
            char* out = narrow.data() + narrowWritten;
            for (qsizetype k = 0; k < count; ++k)
                out[k] = char(in[k]);
            blocks.push_back({true, narrowWritten, count});
            narrowWritten += count;
            wideWritten = blockStart;
        } else {
            blocks.push_back({false, blockStart, count});
        }
    }
    blockNarrow = keepBytes;
    blockStart = blockNarrow ? narrowWritten : wideWritten;
    blockBytes = 0;
}

Utf8DecodedText Utf8StreamDecoder::finish()
{
    if (!keepBytes) {
        // One string, shared by the blocks cut from it.
        wide.resize(wideWritten);
        result.text = TextBlocks(wide);
        return std::move(result);
    }
    closeBlock();
    narrow.resize(narrowWritten);
    wide.resize(wideWritten);
    TextBlocks::Builder made;
    for (const Block& block : blocks) {
        if (block.bytes)
            made.appendBytes(narrow, block.offset, block.length);
        else
            made.appendUtf16(wide, block.offset, block.length);
    }
    result.text = made.take();
    return std::move(result);
}

qsizetype Utf8StreamDecoder::takeAscii(QByteArrayView bytes, qsizetype from, qsizetype end, bool last)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    reserveNarrow(narrowWritten + (end - from));
    char* out = narrow.data() + narrowWritten;
    // The unit of byte `at` is at `base + at` in the text.
    const qsizetype base = units - from;
    // A line starts after LF, and after CR unless LF follows; a CR ending
    // bytes that are not the last waits for the next.
    const auto noteBreak = [&](qsizetype at) {
        if (in[at] == '\r' && at + 1 < size && in[at + 1] == '\n')
            return;
        result.lineStarts.push_back(base + at + 1);
    };
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (i + 16 <= end) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - from)), chunk);
        const int high = _mm_movemask_epi8(chunk);
        int breaks = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, carriageReturn)));
        if (high != 0)
            breaks &= (1 << qCountTrailingZeroBits(quint32(high))) - 1;
        for (int mask = breaks; mask != 0; mask &= mask - 1)
            noteBreak(i + qCountTrailingZeroBits(quint32(mask)));
        if (high != 0) {
            i += qCountTrailingZeroBits(quint32(high));
            break;
        }
        i += 16;
    }
#endif
    for (; i < end && in[i] < 0x80; ++i) {
        out[i - from] = char(in[i]);
        if (in[i] == '\n' || in[i] == '\r')
            noteBreak(i);
    }
    if (!last && i == size && i > from && in[size - 1] == '\r') {
        --i;
        if (!result.lineStarts.empty() && result.lineStarts.back() == base + size)
            result.lineStarts.pop_back();
    }
    narrowWritten += i - from;
    units += i - from;
    return i;
}

qsizetype Utf8StreamDecoder::decodeWide(QByteArrayView bytes, qsizetype from, qsizetype end, bool last)
{
    const qsizetype size = bytes.size();
    // Never more units than bytes: room for those before `end` and for a
    // sequence that starts before it.
    reserveWide(wideWritten + std::min(size, end + 3) - from);
    Utf8DecodeRun run {bytes, reinterpret_cast<const unsigned char*>(bytes.constData()), size,
        reinterpret_cast<char16_t*>(wide.data()), wideWritten, units - wideWritten, result};
    // Before the last bytes, the runs stop short of the end: what a lead
    // byte or a CR there stands for depends on bytes still to come.
    const qsizetype runEnd = std::min(end, last ? size : std::max<qsizetype>(size - 4, 0));
    qsizetype i = from;
    while (i < end) {
        i = run.copyAsciiRuns(i, runEnd);
        if (i >= end)
            break;
        const unsigned char lead = run.in[i];
        if (!last && ((lead >= 0x80 && i + 3 >= size) || (lead == '\r' && i + 1 >= size)))
            break;
        i = run.decodeOne(i);
    }
    units += run.written - wideWritten;
    wideWritten = run.written;
    return i;
}

qsizetype Utf8StreamDecoder::decode(QByteArrayView bytes, bool last)
{
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (keepBytes && blockBytes >= kBlockBytes)
            closeBlock();
        const qsizetype end = keepBytes ? std::min(size, i + kBlockBytes - blockBytes) : size;
        if (blockNarrow) {
            const qsizetype from = i;
            i = takeAscii(bytes, i, end, last);
            blockBytes += i - from;
            if (i == end)
                continue;
            // A CR whose LF may come with the next bytes waits for them.
            if (uchar(bytes.at(i)) < 0x80)
                break;
            // A byte above 0x7F: the block goes on in UTF-16 (and comes
            // back to bytes when it ends, should its units fit).
            widenBlock();
        }
        const qsizetype from = i;
        i = decodeWide(bytes, i, end, last);
        blockBytes += i - from;
        if (i < end)
            break; // the rest depends on bytes still to come
    }
    consumed += i;
    return i;
}

Utf8DecodedText decodeUtf8Leniently(QByteArrayView bytes)
{
    Utf8StreamDecoder decoder(bytes.size());
    decoder.decode(bytes, true);
    return decoder.finish();
}

QByteArray encodeUtf8(QStringView text, const std::vector<Utf8InvalidSequence>& keep)
{
    QByteArray result;
    result.reserve(text.size() + text.size() / 8);
    auto next = keep.begin();
    const qsizetype size = text.size();
    const char16_t* units = text.utf16();
    const auto appendCode = [&result](char32_t code) {
        if (code < 0x80) {
            result.append(char(code));
        } else if (code < 0x800) {
            result.append(char(0xC0 | (code >> 6)));
            result.append(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.append(char(0xE0 | (code >> 12)));
            result.append(char(0x80 | ((code >> 6) & 0x3F)));
            result.append(char(0x80 | (code & 0x3F)));
        } else {
            result.append(char(0xF0 | (code >> 18)));
            result.append(char(0x80 | ((code >> 12) & 0x3F)));
            result.append(char(0x80 | ((code >> 6) & 0x3F)));
            result.append(char(0x80 | (code & 0x3F)));
        }
    };
    qsizetype i = 0;
    while (i < size) {
        // ASCII runs go in one append.
        qsizetype run = i;
        while (run < size && units[run] < 0x80)
            ++run;
        if (run > i) {
            const qsizetype start = result.size();
            result.resize(start + (run - i));
            char* dest = result.data() + start;
            for (qsizetype k = i; k < run; ++k)
                *dest++ = char(units[k]);
            i = run;
            continue;
        }
        const char16_t unit = units[i];
        if (unit == kReplacement) {
            while (next != keep.end() && next->position < i)
                ++next;
            if (next != keep.end() && next->position == i) {
                result.append(next->bytes);
                ++i;
                continue;
            }
        }
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            appendCode(QChar::surrogateToUcs4(unit, units[i + 1]));
            i += 2;
            continue;
        }
        appendCode(QChar::isSurrogate(unit) ? kReplacement : unit);
        ++i;
    }
    return result;
}
