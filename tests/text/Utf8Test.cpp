// Lenient UTF-8: one U+FFFD per maximal subpart of an ill-formed sequence,
// the byte-order mark kept, and bytes written back exactly as they were read.
#include "text/Utf8.h"

#include "text/TextFileBytes.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

namespace
{

// Not QString::fromStdU16String: that drops a leading byte-order mark.
QString units(const std::u16string& text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

struct DecodeCase {
    const char* hex;
    std::u16string expected;
};

TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart)
{
    const std::vector<DecodeCase> cases = {
        {"41 42", u"AB"},
        {"EF BB BF 41", u"\uFEFFA"}, // byte-order mark kept
        {"F0 9F 98 80", u"\U0001F600"}, // four bytes, a surrogate pair
        {"41 E9 42", u"A\uFFFDB"}, // Latin-1 e acute
        {"61 F1 80 80 E1 80 C2 62 80 63 80 BF 64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"C0 AF", u"\uFFFD\uFFFD"}, // overlong lead stands alone
        {"E0 80 AF", u"\uFFFD\uFFFD\uFFFD"}, // second byte outside E0's range
        {"ED A0 80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"F4 90 80 80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"F0 9F 98", u"\uFFFD"}, // truncated at the end
        {"F0 9F 98 41", u"\uFFFDA"}, // truncated before ASCII
        {"E2 82", u"\uFFFD"},
        {"FF FE", u"\uFFFD\uFFFD"},
        {"31 32 33 34 35 36 37 38 E2 82 AC 31 32 33 34 35 36 37 38", u"12345678\u20AC12345678"},
    };
    for (const DecodeCase& c : cases) {
        const Utf8DecodedText decoded = decodeUtf8Leniently(QByteArray::fromHex(c.hex));
        EXPECT_EQ(decoded.text, units(c.expected)) << c.hex;
    }
}

TEST(Utf8, BytesSurviveADecodeAndEncodeRoundTrip)
{
    const QByteArray bytes
        = "\xEF\xBB\xBFline one\r\nline two\rthree\n\xE9t\xE9 \xF0\x9F\x98\x80 \xC0\xAF end\xE2\x82";
    const Utf8DecodedText decoded = decodeUtf8Leniently(bytes);
    ASSERT_EQ(decoded.invalidSequences.size(), 5u);
    EXPECT_EQ(decoded.invalidSequences[0], (Utf8InvalidSequence {26, "\xE9"}));
    EXPECT_EQ(encodeUtf8(decoded.text.toString(), decoded.invalidSequences), bytes);
    // Without the kept bytes the replacement characters are written as such.
    EXPECT_EQ(encodeUtf8(QString::fromUtf16(u"a\uFFFD")), QByteArray("a\xEF\xBF\xBD"));
}

TEST(Utf8, EncodingWritesAnUnpairedSurrogateAsAReplacement)
{
    QString text = QStringLiteral("x");
    text.append(QChar(0xD800));
    text.append(QLatin1Char('y'));
    EXPECT_EQ(encodeUtf8(text), QByteArray("x\xEF\xBF\xBDy"));
}

} // namespace

namespace
{

TEST(Utf8, LineStartsFoundWhileDecodingMatchTheStorage)
{
    // Breaks of every kind at every offset of the sixteen-byte chunks, a CR LF
    // split across two chunks among them.
    QByteArray bytes;
    const QByteArray breaks[] = {"\n", "\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE9"};
    for (int i = 0; i < 200; ++i) {
        bytes += QByteArray(i % 17, 'a');
        bytes += breaks[i % 7];
    }
    bytes += "\r";
    const Utf8DecodedText decoded = decodeUtf8Leniently(bytes);
    const TextStorage scanned(decoded.text.toString());
    std::vector<qsizetype> expected;
    for (qsizetype line = 0; line < scanned.lineCount(); ++line)
        expected.push_back(scanned.lineStart(line));
    EXPECT_EQ(decoded.lineStarts, expected);
}

} // namespace

namespace
{

TEST(Utf8, LongRunsDecodeAsQtDoesWithTheStorageLineStarts)
{
    // ASCII runs of every length up to a few 64-byte blocks, so that breaks
    // and characters of every width fall at every offset of a block and on
    // its edges (a CR LF split across two blocks among them).
    const QByteArray separators[]
        = {"\n", "\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC3\xA9", "\xE4\xB8\xAD",
            "\xF0\x9F\x98\x80", "\xEE\x80\x80", "\xEF\xBF\xBD", "\xE0\xA4\x95", "\xED\x9F\xBF"};
    QByteArray bytes;
    int n = 0;
    for (int length = 0; length < 200; ++length) {
        for (int k = 0; k < length; ++k)
            bytes += char('a' + (k * 7 + length) % 26);
        bytes += separators[n++ % std::size(separators)];
        if (length % 3 == 0)
            bytes += "\r\n\n\r";
    }
    const Utf8DecodedText decoded = decodeUtf8Leniently(bytes);
    EXPECT_EQ(decoded.text, QString::fromUtf8(bytes));
    EXPECT_TRUE(decoded.invalidSequences.empty());
    const TextStorage scanned(decoded.text.toString());
    std::vector<qsizetype> expected;
    for (qsizetype line = 0; line < scanned.lineCount(); ++line)
        expected.push_back(scanned.lineStart(line));
    EXPECT_EQ(decoded.lineStarts, expected);

    // One ill-formed byte in each long run still stands for itself alone.
    QByteArray broken = bytes;
    for (qsizetype i = 100; i < broken.size(); i += 97) {
        if (uchar(broken[i]) < 0x80 && broken[i] != '\n' && broken[i] != '\r')
            broken[i] = char(0xFF);
    }
    const Utf8DecodedText lenient = decodeUtf8Leniently(broken);
    EXPECT_EQ(lenient.text, QString::fromUtf8(broken)); // Qt also replaces a lone FF by one U+FFFD
    EXPECT_EQ(encodeUtf8(lenient.text.toString(), lenient.invalidSequences), broken);
}

} // namespace

namespace
{

// Bytes in which every kind of break, sequence and ill-formed subpart falls
// on every offset of a piece of a few bytes.
QByteArray mixedBytes()
{
    const QByteArray parts[] = {"\n", "\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xE9",
        "\xF0\x9F\x98", "\xE0\x80\xAF", "\xC0\xAF", "\xFF", "\xEF\xBB\xBF"};
    QByteArray bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += QByteArray(i % 11, char('a' + i % 26));
        bytes += parts[i % std::size(parts)];
    }
    return bytes + "\xE2\x82"; // ends inside a sequence
}

// ASCII over a few blocks, with a few other characters scattered through
// it, some at the byte where a block of the file ends: a Latin-1 letter
// (two bytes, one unit that fits a byte), a sequence that does not fit, a
// pair, an ill-formed byte, and a CR LF split by that edge.
QByteArray scatteredBytes()
{
    constexpr qsizetype edge = TextBlocks::kTargetBlock;
    QByteArray bytes;
    for (int line = 0; bytes.size() < 4 * edge; ++line)
        bytes += QByteArray(20 + line % 50, char('a' + line % 26)) + (line % 7 ? "\n" : "\r\n");
    bytes.replace(edge - 1, 2, "\xC3\xA9"); // U+00E9 across the first edge
    bytes.replace(2 * edge - 2, 4, "\xF0\x9F\x98\x80"); // a pair across the second
    bytes.replace(3 * edge - 1, 2, "\r\n");
    bytes.replace(3 * edge + 100, 3, "\xE2\x82\xAC"); // U+20AC
    bytes.replace(3 * edge + 300, 1, "\xFF");
    return bytes;
}

// Every block kept in UTF-16 holds a unit that a byte cannot hold.
void expectBytesWhereUnitsFit(const TextBlocks& text, const std::string& where)
{
    text.forEachTextPiece(0, text.size(), [&](const TextPiece& piece, qsizetype start) {
        if (piece.isNarrow())
            return;
        const QStringView units = piece.utf16();
        EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](QChar c) { return c.unicode() > 0xFF; }))
            << where << ": the block at " << start << " would fit in bytes";
    });
}

TEST(Utf8, DecodingInPiecesGivesWhatDecodingAtOnceGives)
{
    // Also kept in bytes where the units fit: an ASCII file, ASCII (breaks
    // of every kind at every offset) before other bytes, and other bytes
    // scattered over several blocks.
    QByteArray ascii;
    for (int i = 0; i < 120; ++i)
        ascii += QByteArray(i % 5, 'x') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    const struct {
        const char* what;
        QByteArray bytes;
    } inputs[] = {
        {"mixed", mixedBytes()},
        {"ASCII", ascii},
        {"ASCII ending in CR", ascii + "\r"},
        {"ASCII, then the rest", ascii + mixedBytes()},
        {"ASCII, then an ill-formed byte", ascii + "\xFF\r\n"},
        {"ASCII ending in CR, then LF and U+00E9", ascii + "\r\n\xC3\xA9"},
        {"scattered over blocks", scatteredBytes()},
    };
    for (const auto& input : inputs) {
        const QByteArray& bytes = input.bytes;
        const Utf8DecodedText whole = decodeUtf8Leniently(bytes);
        for (const bool bytesWhereTheyFit : {false, true}) {
            for (const qsizetype piece : {1, 2, 3, 4, 5, 7, 16, 63, 64, 65, 1000}) {
                const std::string where = std::string(input.what) + (bytesWhereTheyFit ? ", in bytes" : "")
                    + ", pieces of " + std::to_string(piece);
                // As a reader does: what a piece leaves undecoded goes in
                // front of the next one.
                Utf8StreamDecoder decoder(bytes.size() / 2, bytesWhereTheyFit); // also grows past its guess
                QByteArray pending;
                for (qsizetype at = 0; at < bytes.size(); at += piece) {
                    pending += bytes.mid(at, piece);
                    const bool last = at + piece >= bytes.size();
                    const qsizetype used = decoder.decode(pending, last);
                    if (last) {
                        EXPECT_EQ(used, pending.size()) << where;
                    }
                    pending.remove(0, used);
                }
                const Utf8DecodedText streamed = decoder.finish();
                EXPECT_EQ(streamed.text, whole.text) << where;
                EXPECT_EQ(streamed.lineStarts, whole.lineStarts) << where;
                EXPECT_EQ(streamed.invalidSequences, whole.invalidSequences) << where;
                if (bytesWhereTheyFit) {
                    expectBytesWhereUnitsFit(streamed.text, where);
                } else {
                    EXPECT_TRUE(streamed.text.isOneString()) << where;
                }
            }
        }
    }
}

TEST(Utf8, AFewCharactersBeyondBytesWidenOnlyTheirBlocks)
{
    // A file of many blocks with one character that does not fit a byte
    // every few blocks, and Latin-1 letters elsewhere: only the blocks of
    // the first are UTF-16, whatever came before them.
    constexpr qsizetype kBlocks = 40;
    QByteArray bytes;
    for (int line = 0; bytes.size() < kBlocks * TextBlocks::kTargetBlock; ++line)
        bytes += QByteArray(30 + line % 40, char('a' + line % 26)) + '\n';
    std::vector<qsizetype> wideAt;
    for (qsizetype at = 1000; at + 10 < bytes.size(); at += 5 * TextBlocks::kTargetBlock + 777) {
        bytes.replace(at, 3, "\xE2\x82\xAC"); // U+20AC
        bytes.replace(at + 2 * TextBlocks::kTargetBlock, 2, "\xC3\xA9"); // U+00E9
        wideAt.push_back(at);
    }
    Utf8StreamDecoder decoder(bytes.size(), true);
    ASSERT_EQ(decoder.decode(bytes, true), bytes.size());
    const Utf8DecodedText decoded = decoder.finish();
    ASSERT_EQ(decoded.text, QString::fromUtf8(bytes));
    expectBytesWhereUnitsFit(decoded.text, "scattered");
    qsizetype wideBlocks = 0;
    qsizetype wideUnits = 0;
    decoded.text.forEachTextPiece(0, decoded.text.size(), [&](const TextPiece& piece, qsizetype) {
        if (!piece.isNarrow()) {
            ++wideBlocks;
            wideUnits += piece.size();
        }
    });
    EXPECT_EQ(wideBlocks, qsizetype(wideAt.size()));
    EXPECT_LE(wideUnits, qsizetype(wideAt.size()) * TextBlocks::kTargetBlock);
    EXPECT_EQ(textFileBytes(decoded.text, decoded.invalidSequences, false), bytes);
}

TEST(Utf8, TextPartlyKeptInBytesIsSavedAsItsUtf8)
{
    // ASCII kept in bytes for a few blocks, then an ill-formed byte (kept
    // as it was) and UTF-16; then edits of one unit each, so the kept
    // sequence stays where it is: U+00E9 in the first block keeps it bytes
    // that are not UTF-8, U+20AC makes the second one UTF-16.
    const QByteArray ascii(3 * TextBlocks::kMaxBlock, 'x');
    const QByteArray bytes = ascii + "\xFF tail \xC3\xA9\n";
    Utf8StreamDecoder decoder(bytes.size(), true);
    ASSERT_EQ(decoder.decode(bytes, true), bytes.size());
    Utf8DecodedText decoded = decoder.finish();
    ASSERT_EQ(decoded.invalidSequences.size(), 1u);
    const auto saved = [&](bool mark) { return textFileBytes(decoded.text, decoded.invalidSequences, mark); };
    EXPECT_EQ(saved(false), bytes);
    EXPECT_EQ(saved(true), "\xEF\xBB\xBF" + bytes);

    decoded.text.replace(10, 1, u"\u00E9");
    decoded.text.replace(TextBlocks::kMaxBlock + 10, 1, u"\u20AC");
    ASSERT_TRUE(decoded.text.isNarrowAt(10));
    ASSERT_FALSE(decoded.text.isNarrowAt(TextBlocks::kMaxBlock + 10));
    const QByteArray expected = encodeUtf8(decoded.text.toString(), decoded.invalidSequences);
    EXPECT_EQ(expected.count("\xC3\xA9"), 2);
    EXPECT_EQ(saved(false), expected);
    EXPECT_EQ(saved(true), "\xEF\xBB\xBF" + expected);
}

} // namespace
