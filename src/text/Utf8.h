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
// come). With `bytesWhileAscii`, the text up to its first byte above 0x7F
// (an ASCII file's whole text) is kept a byte a unit, in half the memory.
class Utf8StreamDecoder
{
public:
    explicit Utf8StreamDecoder(qsizetype expectedBytes, bool bytesWhileAscii = false);
    // Decodes `bytes`, which follow those decoded before. Unless `last`,
    // bytes at the end whose meaning depends on bytes still to come (part of
    // a sequence, a CR before a possible LF) are left: returns how many
    // bytes were decoded, and the caller passes the rest again in front of
    // the next bytes.
    qsizetype decode(QByteArrayView bytes, bool last);
    // The decoded text; call once, after the last bytes.
    Utf8DecodedText finish();

private:
    // Copies the ASCII bytes at the start of `bytes` to the head; returns
    // how many it took.
    qsizetype takeAscii(QByteArrayView bytes, bool last);

    Utf8DecodedText result;
    QByteArray head; // the text while every byte so far was ASCII
    qsizetype headLength = 0;
    bool ascii = false; // still writing to the head
    qsizetype expected = 0;
    qsizetype consumed = 0; // bytes decoded so far
    QString wide; // the text after the head
    qsizetype written = 0; // units of wide
    size_t headLineStarts = 0; // line starts found while writing the head
};

// The text as UTF-8. A U+FFFD at the position of one of `keep` is written as
// that sequence's bytes; an unpaired surrogate is written as U+FFFD.
QByteArray encodeUtf8(QStringView text, const std::vector<Utf8InvalidSequence>& keep = {});
