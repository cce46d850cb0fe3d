// One resumable walk over "<" groups; see the header.
#include "highlighting/AngleGroupCache.h"

#include "highlighting/ScannerBlocks.h"

#include <algorithm>

namespace
{

// Whether the walk only moves on by one at `position`: the unit is not an
// angle bracket, starts no comment and starts no literal. A "/" starts a
// comment only before "/" or "*". A prefix
// letter (u, U, L, R) starts one only before a quote, "8" or "R"; anywhere
// else it is as plain as any other letter, and letters are most of a text.
bool isPlainAt(const char16_t* units, qsizetype position, qsizetype length)
{
    switch (units[position]) {
    case u'<':
    case u'>':
    case u'"':
    case u'\'':
        return false;
    case u'/':
        return position + 1 >= length || (units[position + 1] != u'/' && units[position + 1] != u'*');
    case u'u':
    case u'U':
    case u'L':
    case u'R': {
        if (position + 1 >= length)
            return true;
        const char16_t next = units[position + 1];
        return next != u'"' && next != u'\'' && next != u'8' && next != u'R';
    }
    default:
        return true;
    }
}

} // namespace

std::optional<qsizetype> AngleGroupCache::find(QStringView text, qsizetype position)
{
    if (scan::unitAt(text, position) != u'<')
        return std::nullopt;
    // Carry an unfinished walk up to the position: it may already have met
    // this "<" or be about to.
    while (walking && walkPosition <= position)
        step(text);
    if (const auto index = entryAt(position))
        return answer(text, *index);
    // Never met (a new stretch, or a "<" an earlier walk skipped as part of a
    // literal or comment): walk afresh from here.
    restart(position);
    return answer(text, 0);
}

std::optional<qsizetype> AngleGroupCache::answer(QStringView text, size_t index)
{
    while (entries[index].end == kPending)
        step(text);
    if (entries[index].end == kNone)
        return std::nullopt;
    return entries[index].end;
}

std::optional<size_t> AngleGroupCache::entryAt(qsizetype position) const
{
    const auto found = std::lower_bound(entries.begin(), entries.end(), position,
        [](const Entry& entry, qsizetype value) { return entry.position < value; });
    if (found == entries.end() || found->position != position)
        return std::nullopt;
    return size_t(found - entries.begin());
}

void AngleGroupCache::restart(qsizetype position)
{
    entries.clear();
    open.clear();
    openBottom = 0;
    entries.push_back({position, kPending});
    open.push_back(0);
    walkPosition = position + 1;
    walking = true;
}

void AngleGroupCache::step(QStringView text)
{
    const qsizetype length = text.size();
    // An open "<" whose window the walk has left never closes. Windows end in
    // text order, so they expire from the outermost inwards.
    while (openBottom < open.size()
        && (walkPosition >= length
            || walkPosition >= entries[open[openBottom]].position + scan::kAngleGroupLookahead)) {
        entries[open[openBottom]].end = kNone;
        ++openBottom;
    }
    if (openBottom == open.size()) {
        walking = false;
        return;
    }
    // Most units are none of the few the walk acts on: pass them in one go,
    // up to where the outermost open window ends.
    const qsizetype limit
        = std::min(length, entries[open[openBottom]].position + scan::kAngleGroupLookahead);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype plainEnd = walkPosition;
    while (plainEnd < limit && isPlainAt(units, plainEnd, length))
        ++plainEnd;
    if (plainEnd > walkPosition) {
        walkPosition = plainEnd;
        return;
    }
    // Literals and comments are skipped within the innermost window, the
    // widest one; one that runs past an outer window expires that one next.
    const qsizetype windowEnd = std::min(length, entries[open.back()].position + scan::kAngleGroupLookahead);
    const QStringView window = text.first(windowEnd);
    const qsizetype i = walkPosition;
    const char16_t unit = text[i].unicode();
    if (unit == u'<') {
        open.push_back(entries.size());
        entries.push_back({i, kPending});
        walkPosition = i + 1;
    } else if (unit == u'>') {
        walkPosition = i + 1;
        entries[open.back()].end = walkPosition;
        open.pop_back();
        if (openBottom == open.size())
            walking = false;
    } else if (scan::isSlashPair(window, i, u'/')) {
        walkPosition = scan::lineEnd(window, i);
    } else if (scan::isSlashPair(window, i, u'*')) {
        walkPosition = scan::blockCommentEnd(window, i);
    } else if (const auto literalEnd = scan::cppStringLiteralEnd(window, i)) {
        walkPosition = std::max(*literalEnd, i + 1);
    } else {
        walkPosition = i + 1;
    }
}
