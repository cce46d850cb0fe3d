// UTF-8 for the editor's files. Decoding never fails: each ill-formed
// sequence becomes one U+FFFD, replacing maximal subparts as the Unicode
// standard recommends (QStringDecoder groups differently), and a leading
// byte-order mark is kept as U+FEFF so that it is written back. The bytes of
// every ill-formed sequence are kept beside the text, so that a file that was
// not valid UTF-8 can be written back unchanged where nobody edited it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "text/TextBlocks.h"

#include <vector>

// One ill-formed sequence of the file: the position of the U+FFFD that
// stands for it in the decoded text, and the file's bytes.
struct Utf8InvalidSequence {
    qsizetype position = 0;
    QByteArray bytes;
    bool operator==(const Utf8InvalidSequence&) const = default;
};

struct Utf8DecodedText {
    TextBlocks text;
    std::vector<Utf8InvalidSequence> invalidSequences; // ascending positions
    // 0 and the position after every line break, as TextStorage counts them
    // (LF, CR, CR LF once, U+0085, U+2028, U+2029): found while decoding so
    // that a large file's text is not scanned a second time.
    std::vector<qsizetype> lineStarts;
};

Utf8DecodedText decodeUtf8Leniently(QByteArrayView bytes);

// The same decoding over bytes that come in pieces (a file read a piece at
// a time), into a text made for `expectedBytes` bytes (it grows should more
// come). With `bytesWhereTheyFit`, every block of the text whose units are
// all at most U+00FF (ASCII, or Latin-1 letters written as UTF-8) is kept a
// byte a unit, in half the memory, whatever the blocks before it hold: a
// file with a few other characters takes about what an ASCII file takes.
// Without, the text is one UTF-16 string.
class Utf8StreamDecoder
{
public:
    explicit Utf8StreamDecoder(qsizetype expectedBytes, bool bytesWhereTheyFit = false);
    // Decodes `bytes`, which follow those decoded before. Unless `last`,
    // bytes at the end whose meaning depends on bytes still to come (part of
    // a sequence, a CR before a possible LF) are left: returns how many
    // bytes were decoded, and the caller passes the rest again in front of
    // the next bytes.
    qsizetype decode(QByteArrayView bytes, bool last);
    // The decoded text; call once, after the last bytes.
    Utf8DecodedText finish();

private:
    // The bytes of the file that make one block of the text (as many units
    // when they are ASCII, fewer otherwise).
    static constexpr qsizetype kBlockBytes = TextBlocks::kTargetBlock;

    // A finished block: units [offset, offset + length) of the bytes or of
    // the UTF-16 buffer.
    struct Block {
        bool bytes = false;
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    // Copies the ASCII bytes of [from, end) from `from` on to the open
    // block, kept in bytes; returns where it stopped.
    qsizetype takeAscii(QByteArrayView bytes, qsizetype from, qsizetype end, bool last);
    // Decodes [from, end) (and a sequence that starts before `end`) to the
    // open block, kept in UTF-16; returns where it stopped.
    qsizetype decodeWide(QByteArrayView bytes, qsizetype from, qsizetype end, bool last);
    // The open block, kept in bytes so far, goes on in UTF-16.
    void widenBlock();
    // Ends the open block (kept in bytes when its units fit) and opens the next.
    void closeBlock();
    void reserveWide(qsizetype units);
    void reserveNarrow(qsizetype units);

    Utf8DecodedText result;
    bool keepBytes = false;
    qsizetype expected = 0;
    qsizetype consumed = 0; // bytes decoded before this call to decode()
    qsizetype units = 0; // units of the text so far
    QByteArray narrow; // the blocks kept in bytes, end to end
    qsizetype narrowWritten = 0;
    QString wide; // the blocks kept in UTF-16, end to end
    qsizetype wideWritten = 0;
    std::vector<Block> blocks; // the finished blocks, in order
    bool blockNarrow = false; // the open block is kept in bytes
    qsizetype blockStart = 0; // where the open block starts in its buffer
    qsizetype blockBytes = 0; // bytes of the file decoded into it
};

// The text as UTF-8. A U+FFFD at the position of one of `keep` is written as
// that sequence's bytes; an unpaired surrogate is written as U+FFFD.
QByteArray encodeUtf8(QStringView text, const std::vector<Utf8InvalidSequence>& keep = {});
