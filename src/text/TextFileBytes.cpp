// The bytes a text is written as; see TextFileBytes.h.
#include "text/TextFileBytes.h"

QByteArray textFileBytes(
    const TextBlocks& text, const std::vector<Utf8InvalidSequence>& keptSequences, bool withByteOrderMark)
{
    QByteArray bytes;
    if (withByteOrderMark)
        bytes.append("\xEF\xBB\xBF", 3);
    // Block by block: no block edge splits a surrogate pair, and each kept
    // sequence stands for one unit, so the pieces encode as the whole would.
    auto kept = keptSequences.cbegin();
    std::vector<Utf8InvalidSequence> keptHere;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype start) {
        keptHere.clear();
        for (; kept != keptSequences.cend() && kept->position < start + piece.size(); ++kept)
            keptHere.push_back({kept->position - start, kept->bytes});
        bytes.append(encodeUtf8(piece, keptHere));
    });
    return bytes;
}
