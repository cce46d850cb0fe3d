// Finds where a "<" group closes (scan::angleGroupEnd) for one scanner pass
// and remembers what a walk learnt on the way. A walk from one "<" passes
// every "<" nested in it; their answers come out of the same walk, so a text
// full of "<" that never close costs one walk, not one per "<". Each "<"
// keeps its own look-ahead window of scan::kAngleGroupLookahead units, so the
// answers equal those of a fresh walk from that "<".
#pragma once

#include <QStringView>

#include <optional>
#include <vector>

class AngleGroupCache
{
public:
    // The same answer as scan::angleGroupEnd(text, position). Every call of
    // one cache must pass the same text.
    std::optional<qsizetype> find(QStringView text, qsizetype position);

private:
    static constexpr qsizetype kPending = -1;
    static constexpr qsizetype kNone = -2;

    struct Entry {
        qsizetype position;
        qsizetype end; // kPending while open, kNone when it never closes
    };

    void restart(qsizetype position);
    void step(QStringView text);
    std::optional<size_t> entryAt(qsizetype position) const;
    std::optional<qsizetype> answer(QStringView text, size_t index);

    std::vector<Entry> entries; // every "<" the walk met, in text order
    std::vector<size_t> open; // indices of open entries, innermost last
    size_t openBottom = 0; // open[openBottom...] are still live
    qsizetype walkPosition = 0;
    bool walking = false;
};
