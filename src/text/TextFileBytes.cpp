// The bytes a text is written as; see TextFileBytes.h.
#include "text/TextFileBytes.h"

#include <QtCore/qstringalgorithms.h>

QByteArray textFileBytes(
    const TextBlocks& text, const std::vector<Utf8InvalidSequence>& keptSequences, bool withByteOrderMark)
{
    QByteArray bytes;
    bytes.reserve(text.size() + (withByteOrderMark ? 3 : 0));
    if (withByteOrderMark)
        bytes.append("\xEF\xBB\xBF", 3);
    // Block by block: no block edge splits a surrogate pair, and each kept
    // sequence stands for one unit, so the pieces encode as the whole would.
    auto kept = keptSequences.cbegin();
    std::vector<Utf8InvalidSequence> keptHere;
    QString widened;
    text.forEachTextPiece(0, text.size(), [&](const TextPiece& piece, qsizetype start) {
        keptHere.clear();
        for (; kept != keptSequences.cend() && kept->position < start + piece.size(); ++kept)
            keptHere.push_back({kept->position - start, kept->bytes});
        // A block of ASCII bytes is its own UTF-8.
        if (piece.isNarrow() && keptHere.empty() && QtPrivate::isAscii(piece.latin1()))
            bytes.append(piece.latin1());
        else
            bytes.append(encodeUtf8(piece.view(widened), keptHere));
    });
    return bytes;
}
