// Edits kept compactly; see the header.
#include "text/ScatteredEdits.h"

#include "text/TextBlocks.h"
#include "text/TextStorage.h"
#include "text/TextStorageLineIndex.h"

namespace
{

void appendNumber(QByteArray& codes, quint64 value)
{
    while (value >= 0x80) {
        codes.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    codes.append(char(value));
}

quint64 readNumber(const QByteArray& codes, qsizetype& at)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(codes.at(at++));
        value |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80)
            return value;
    }
}

} // namespace

void ScatteredEdits::append(qsizetype location, qsizetype removed, QStringView inserted)
{
    Q_ASSERT(location >= lastEnd && removed >= 0);
    if (removed == 0 && inserted.isEmpty())
        return;
    const bool repeated
        = lastTextStart >= 0 && QStringView(texts).sliced(lastTextStart, lastTextLength) == inserted;
    appendNumber(codes, quint64(location - lastEnd));
    appendNumber(codes, quint64(removed));
    appendNumber(codes, (quint64(inserted.size()) << 1) | (repeated ? 1 : 0));
    if (!repeated) {
        lastTextStart = texts.size();
        lastTextLength = inserted.size();
        texts.append(inserted);
    }
    lastEnd = location + removed;
    m_lengthChange += inserted.size() - removed;
    ++m_count;
}

void ScatteredEdits::squeeze()
{
    codes.squeeze();
    texts.squeeze();
}

bool ScatteredEdits::Reader::next(Edit& edit)
{
    if (codeAt >= edits->codes.size())
        return false;
    edit.location = end + qsizetype(readNumber(edits->codes, codeAt));
    edit.removed = qsizetype(readNumber(edits->codes, codeAt));
    const quint64 inserted = readNumber(edits->codes, codeAt);
    const auto length = qsizetype(inserted >> 1);
    if ((inserted & 1) == 0) {
        previous = QStringView(edits->texts).sliced(textAt, length);
        textAt += length;
    }
    edit.inserted = previous;
    end = edit.location + edit.removed;
    return true;
}

void ScatteredEdits::lineStartsAfter(
    const TextBlocks& text, const ScatteredEdits& edits, TextStorageLineIndex& index, size_t batch)
{
    // The new text piece by piece: the old text between the edits and the
    // inserted texts. A CR at the end of one piece and an LF at the start of
    // the next are one break. The starts go to the index a batch at a time;
    // the last one found stays here, as an LF may yet take it back.
    std::vector<qsizetype> starts;
    bool zeroTaken = false; // the index's own 0 stands for the first start
    qsizetype newAt = 0;
    bool endsWithCr = false;
    const auto hand = [&](size_t keep) {
        const auto end = starts.end() - qsizetype(keep);
        index.append(std::vector<qsizetype>(starts.begin() + (zeroTaken ? 0 : 1), end));
        zeroTaken = true;
        starts.erase(starts.begin(), end);
    };
    starts.push_back(0);
    const auto take = [&](QStringView piece, qsizetype = 0) {
        if (piece.isEmpty())
            return;
        if (endsWithCr && piece.front() == u'\n' && !starts.empty() && starts.back() == newAt)
            starts.pop_back();
        const size_t first = starts.size();
        TextStorage::appendLineStarts(piece, 1, piece.size(), starts);
        for (size_t i = first; i < starts.size(); ++i)
            starts[i] += newAt;
        newAt += piece.size();
        endsWithCr = piece.back() == u'\r';
        if (starts.size() > batch)
            hand(1);
    };
    Reader reader(edits);
    Edit edit;
    qsizetype oldAt = 0;
    while (reader.next(edit)) {
        text.forEachPiece(oldAt, edit.location, take);
        take(edit.inserted);
        oldAt = edit.location + edit.removed;
    }
    text.forEachPiece(oldAt, text.size(), take);
    hand(0);
}
