// A range of text in UTF-16 code units: the position type of the editor, its
// commands, its undo history and the highlighter. Ranges that come from
// outside an operation are clamped to the text before use.
#pragma once

#include <QtGlobal>

#include <algorithm>

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length == 0; }
    constexpr bool contains(qsizetype position) const { return position >= location && position < end(); }
    constexpr bool operator==(const TextRange&) const = default;

    // The range limited to a text of `textLength` units: the location into
    // 0...textLength, the length into 0...textLength - location.
    constexpr TextRange clamped(qsizetype textLength) const
    {
        const qsizetype start = std::clamp<qsizetype>(location, 0, textLength);
        return {start, std::clamp<qsizetype>(length, 0, textLength - start)};
    }

    // The overlap of two ranges; empty (at the later start) when they do not meet.
    constexpr TextRange intersected(const TextRange& other) const
    {
        const qsizetype start = std::max(location, other.location);
        const qsizetype stop = std::min(end(), other.end());
        return {start, std::max<qsizetype>(0, stop - start)};
    }
};
