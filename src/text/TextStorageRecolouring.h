// Attributes for a snapshot's text with the colours of a reader of colour
// runs (ColorRuns::Reader, or a BlockColorPass that scans as it is read):
// the body of TextStorage::recolouredByRuns, shared with the block pass.
// Private to the text library.
#pragma once

#include "text/TextStorage.h"

#include <QHash>

#include <vector>

// The reader gives atEnd(), end(), color() and next() over runs covering
// the text in order; `palette` is its colours (colour n is palette[n - 1]),
// which may grow while it is read.
template <typename Reader>
TextStorageRecolouring recolouredFrom(const TextStorageSnapshot& snapshot, Reader& colour,
    const QList<QColor>& palette, const QColor& defaultColor)
{
    TextStorageRecolouring result;
    result.changeCount = snapshot.changeCount;
    result.palette = snapshot.palette;
    QHash<quint64, quint16> indexOf;
    for (size_t i = 1; i < result.palette.size(); ++i)
        indexOf.insert(result.palette[i].rgba64(), quint16(i));
    const auto paletteIndexOf = [&](const QColor& color) -> quint16 {
        const quint64 key = color.rgba64();
        if (const auto found = indexOf.constFind(key); found != indexOf.constEnd())
            return found.value();
        if (result.palette.size() > TextAttributes::kMaxColor)
            return quint16(result.palette.size() - 1);
        const quint16 index = quint16(result.palette.size());
        result.palette.push_back(color);
        indexOf.insert(key, index);
        return index;
    };
    const quint64 defaultKey = defaultColor.rgba64();
    // The storage's palette index for each colour of the runs (uncoloured
    // units take the default colour), made as the reader's palette grows.
    std::vector<quint16> wantedIndex {paletteIndexOf(defaultColor)};
    const auto wantedFor = [&](quint16 color) {
        while (wantedIndex.size() <= color)
            wantedIndex.push_back(paletteIndexOf(palette[qsizetype(wantedIndex.size()) - 1]));
        return wantedIndex[color];
    };
    const auto sameColour = [&](quint16 existing, quint16 wanted) {
        if (existing == wanted)
            return true;
        const quint64 existingKey = existing == 0 ? defaultKey : result.palette[existing].rgba64();
        return existingKey == result.palette[wanted].rgba64();
    };

    qsizetype changedStart = -1;
    qsizetype changedEnd = -1;
    using Run = TextStorageAttributeRuns::Run;
    result.attributes = snapshot.attributes.rewritten(
        [&](qsizetype blockStart, const std::vector<Run>& existingRuns, const auto& add) {
            qsizetype position = blockStart;
            for (const Run& existing : existingRuns) {
                const qsizetype runEnd = position + existing.length;
                while (position < runEnd) {
                    while (!colour.atEnd() && colour.end() <= position)
                        colour.next();
                    quint16 wanted = wantedIndex[0];
                    qsizetype stretchEnd = runEnd;
                    if (!colour.atEnd()) {
                        wanted = wantedFor(colour.color());
                        stretchEnd = std::min(stretchEnd, colour.end());
                    }
                    const qsizetype count = stretchEnd - position;
                    if (sameColour(existing.attributes.color, wanted)) {
                        add(Run {TextStorageAttributeRuns::RunLength(count), existing.attributes});
                    } else {
                        TextAttributes recoloured = existing.attributes;
                        recoloured.color = wanted;
                        add(Run {TextStorageAttributeRuns::RunLength(count), recoloured});
                        if (changedStart < 0)
                            changedStart = position;
                        changedEnd = stretchEnd;
                    }
                    position = stretchEnd;
                }
            }
        });
    if (changedStart >= 0)
        result.changed = TextRange {changedStart, changedEnd - changedStart};
    return result;
}
