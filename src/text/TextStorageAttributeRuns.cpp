// Attribute runs in blocks; see the header.
#include "text/TextStorageAttributeRuns.h"

#include <algorithm>
#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define TOLLVERA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLLVERA_THREAD_SANITIZER 1
#endif
#endif

namespace
{

// Called once an object's count read 1. Copies are made only from a pointer
// this object holds, so no other thread can raise the count again; but the
// holder that let go last may have read the object just before. This orders
// those reads before the changes the caller makes next: the other holder's
// decrement of the count releases, and the fence after our read of it
// acquires.
template <typename T> void acquireFromLastHolder([[maybe_unused]] const std::shared_ptr<T>& sole)
{
#ifdef TOLLVERA_THREAD_SANITIZER
    // ThreadSanitizer does not model fences. Copying the pointer changes the
    // same count with an acquire-release step, which it does see.
    [[maybe_unused]] const std::shared_ptr<T> copy = sole;
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

} // namespace

TextStorageAttributeRuns::TextStorageAttributeRuns(const TextStorageAttributeRuns& other)
    : m_blocks(other.m_blocks)
    , m_length(other.m_length)
{
}

TextStorageAttributeRuns& TextStorageAttributeRuns::operator=(const TextStorageAttributeRuns& other)
{
    if (this != &other) {
        m_blocks = other.m_blocks;
        m_length = other.m_length;
        blockStarts.clear();
        validBlockStarts = 0;
        hintValid = false;
    }
    return *this;
}

const TextStorageAttributeRuns::Blocks& TextStorageAttributeRuns::noBlocks()
{
    static const Blocks none;
    return none;
}

TextStorageAttributeRuns::Blocks& TextStorageAttributeRuns::ownBlocks()
{
    if (!m_blocks)
        m_blocks = std::make_shared<Blocks>();
    else if (m_blocks.use_count() > 1)
        m_blocks = std::make_shared<Blocks>(*m_blocks);
    else
        acquireFromLastHolder(m_blocks);
    return *m_blocks;
}

bool TextStorageAttributeRuns::detachBlockList(const std::function<bool()>& cancelled)
{
    if (!m_blocks || m_blocks.use_count() == 1)
        return !cancelled();
    constexpr size_t kPiece = 4096;
    const Blocks& shared = *m_blocks;
    auto own = std::make_shared<Blocks>();
    own->reserve(shared.size());
    for (size_t at = 0; at < shared.size(); at += kPiece) {
        if (cancelled())
            return false;
        own->insert(own->end(), shared.begin() + qsizetype(at),
            shared.begin() + qsizetype(std::min(at + kPiece, shared.size())));
    }
    m_blocks = std::move(own);
    return !cancelled();
}

TextStorageAttributeRuns::Block& TextStorageAttributeRuns::writableBlock(size_t index)
{
    std::shared_ptr<Block>& shared = ownBlocks()[index];
    if (shared.use_count() > 1)
        shared = std::make_shared<Block>(*shared);
    else
        acquireFromLastHolder(shared);
    return *shared;
}

void TextStorageAttributeRuns::ensureBlockStarts() const
{
    const Blocks& blocks = this->blocks();
    blockStarts.resize(blocks.size());
    for (size_t i = validBlockStarts; i < blocks.size(); ++i)
        blockStarts[i] = i == 0 ? 0 : blockStarts[i - 1] + blocks[i - 1]->length;
    validBlockStarts = blocks.size();
}

void TextStorageAttributeRuns::invalidateBlockStartsFrom(size_t block) const
{
    validBlockStarts = std::min(validBlockStarts, block);
}

TextStorageAttributeRuns::Location TextStorageAttributeRuns::locate(qsizetype position) const
{
    ensureBlockStarts();
    // Writers move forward through the text: walk a few runs on from where
    // the last lookup or change ended before searching afresh.
    if (hintValid && hint.runStart <= position) {
        size_t block = hint.block;
        size_t run = hint.run;
        qsizetype start = hint.runStart;
        for (int step = 0; step < 16 && block < blocks().size(); ++step) {
            const std::vector<Run>& runs = this->block(block).runs;
            if (run >= runs.size()) {
                ++block;
                run = 0;
                continue;
            }
            if (position < start + runs[run].length) {
                hint = {block, run, start};
                return hint;
            }
            start += runs[run++].length;
        }
    }
    const auto it = std::upper_bound(blockStarts.begin(), blockStarts.end(), position);
    const size_t block = size_t(it - blockStarts.begin()) - 1;
    qsizetype start = blockStarts[block];
    const std::vector<Run>& runs = this->block(block).runs;
    size_t run = 0;
    while (run + 1 < runs.size() && start + runs[run].length <= position)
        start += runs[run++].length;
    hint = {block, run, start};
    hintValid = true;
    return hint;
}

TextAttributes TextStorageAttributeRuns::at(qsizetype position) const
{
    const Location location = locate(position);
    return block(location.block).runs[location.run].attributes;
}

void TextStorageAttributeRuns::splitBlockIfFull(size_t block)
{
    if (this->block(block).runs.size() <= kMaxRunsPerBlock)
        return;
    Block& full = writableBlock(block);
    std::vector<Run>& runs = full.runs;
    const size_t half = runs.size() / 2;
    Block tail;
    tail.runs.assign(runs.begin() + qsizetype(half), runs.end());
    for (const Run& run : tail.runs)
        tail.length += run.length;
    runs.resize(half);
    full.length -= tail.length;
    hintValid = false;
    Blocks& blocks = ownBlocks();
    blocks.insert(blocks.begin() + qsizetype(block) + 1, std::make_shared<Block>(std::move(tail)));
    invalidateBlockStartsFrom(block + 1);
}

TextStorageAttributeRuns::Location TextStorageAttributeRuns::splitAt(qsizetype position)
{
    if (position >= m_length)
        return {blocks().size(), 0, m_length};
    Location location = locate(position);
    if (location.runStart == position)
        return location;
    std::vector<Run>& runs = writableBlock(location.block).runs;
    Run& run = runs[location.run];
    const qsizetype head = position - location.runStart;
    const Run tail {RunLength(run.length - head), run.attributes};
    run.length = RunLength(head);
    runs.insert(runs.begin() + qsizetype(location.run) + 1, tail);
    location.run += 1;
    location.runStart = position;
    const size_t half = (runs.size()) / 2;
    if (runs.size() > kMaxRunsPerBlock) {
        splitBlockIfFull(location.block);
        if (location.run >= half) {
            location.block += 1;
            location.run -= half;
        }
    }
    return location;
}

void TextStorageAttributeRuns::coalesce(size_t block, size_t firstRun, size_t lastRun)
{
    hintValid = false;
    std::vector<Run>& runs = writableBlock(block).runs;
    lastRun = std::min(lastRun, runs.size() - 1);
    size_t out = firstRun;
    for (size_t i = firstRun + 1; i <= lastRun; ++i) {
        if (canJoin(runs[out], runs[i].length, runs[i].attributes))
            runs[out].length += runs[i].length;
        else
            runs[++out] = runs[i];
    }
    runs.erase(runs.begin() + qsizetype(out) + 1, runs.begin() + qsizetype(lastRun) + 1);
}

void TextStorageAttributeRuns::removeUnits(qsizetype position, qsizetype count)
{
    if (count <= 0)
        return;
    splitAt(position + count);
    const Location first = splitAt(position);
    qsizetype remaining = count;
    size_t block = first.block;
    size_t run = first.run;
    size_t firstEmpty = blocks().size();
    size_t endEmpty = blocks().size();
    while (remaining > 0) {
        Block& current = writableBlock(block);
        size_t end = run;
        qsizetype removedHere = 0;
        while (end < current.runs.size() && remaining > 0) {
            removedHere += current.runs[end].length;
            remaining -= current.runs[end].length;
            ++end;
        }
        current.runs.erase(current.runs.begin() + qsizetype(run), current.runs.begin() + qsizetype(end));
        current.length -= removedHere;
        if (current.runs.empty()) {
            if (firstEmpty == blocks().size())
                firstEmpty = block;
            endEmpty = block + 1;
        }
        ++block;
        run = 0;
    }
    m_length -= count;
    hintValid = false;
    if (firstEmpty < endEmpty) {
        Blocks& blocks = ownBlocks();
        blocks.erase(blocks.begin() + qsizetype(firstEmpty), blocks.begin() + qsizetype(endEmpty));
    }
    invalidateBlockStartsFrom(first.block);
}

void TextStorageAttributeRuns::insertUnits(qsizetype position, qsizetype count, TextAttributes attributes)
{
    if (count <= 0)
        return;
    // A stretch longer than a run holds goes in as several runs.
    while (count > kMaxRunLength) {
        insertUnits(position, kMaxRunLength, attributes);
        position += kMaxRunLength;
        count -= kMaxRunLength;
    }
    struct InvalidateHint {
        bool& valid;
        ~InvalidateHint() { valid = false; }
    } invalidateOnReturn {hintValid};
    if (blocks().empty()) {
        ownBlocks().push_back(std::make_shared<Block>(Block {count, {Run {RunLength(count), attributes}}}));
        m_length = count;
        invalidateBlockStartsFrom(0);
        return;
    }
    // The common case, typing: the new units join the run they follow.
    if (position > 0) {
        const Location before = locate(position - 1);
        if (canJoin(block(before.block).runs[before.run], count, attributes)) {
            Block& joined = writableBlock(before.block);
            joined.runs[before.run].length += RunLength(count);
            joined.length += count;
            m_length += count;
            invalidateBlockStartsFrom(before.block + 1);
            return;
        }
    }
    Location at = splitAt(position);
    if (at.block == blocks().size()) {
        at.block = blocks().size() - 1;
        at.run = blocks().back()->runs.size();
    }
    Block& target = writableBlock(at.block);
    target.runs.insert(target.runs.begin() + qsizetype(at.run), Run {RunLength(count), attributes});
    target.length += count;
    m_length += count;
    invalidateBlockStartsFrom(at.block + 1);
    splitBlockIfFull(at.block);
}

void TextStorageAttributeRuns::replace(
    qsizetype position, qsizetype removed, qsizetype inserted, TextAttributes attributes)
{
    removeUnits(position, removed);
    insertUnits(position, inserted, attributes);
}

void TextStorageAttributeRuns::modify(
    qsizetype from, qsizetype to, const std::function<void(TextAttributes&)>& change)
{
    from = std::clamp<qsizetype>(from, 0, m_length);
    to = std::clamp<qsizetype>(to, from, m_length);
    if (from == to)
        return;
    splitAt(to);
    const Location first = splitAt(from);
    qsizetype remaining = to - from;
    size_t block = first.block;
    size_t run = first.run;
    qsizetype runStart = first.runStart;
    Location resume = first;
    while (remaining > 0) {
        std::vector<Run>& runs = writableBlock(block).runs;
        const size_t firstRun = run;
        // Where the merged stretch begins: runs before it keep their places.
        resume = firstRun > 0 ? Location {block, firstRun - 1, runStart - runs[firstRun - 1].length}
                              : Location {block, 0, runStart};
        while (run < runs.size() && remaining > 0) {
            change(runs[run].attributes);
            remaining -= runs[run].length;
            runStart += runs[run].length;
            ++run;
        }
        // Merge equal neighbours in the touched stretch and at its edges.
        coalesce(block, firstRun > 0 ? firstRun - 1 : 0, run);
        ++block;
        run = 0;
    }
    hint = resume;
    hintValid = true;
}

void TextStorageAttributeRuns::forEachRun(qsizetype from, qsizetype to,
    const std::function<void(qsizetype, qsizetype, TextAttributes)>& visit) const
{
    from = std::clamp<qsizetype>(from, 0, m_length);
    to = std::clamp<qsizetype>(to, from, m_length);
    if (from == to)
        return;
    Location location = locate(from);
    qsizetype start = location.runStart;
    size_t block = location.block;
    size_t run = location.run;
    while (start < to) {
        const Run& current = this->block(block).runs[run];
        const qsizetype cutStart = std::max(start, from);
        const qsizetype cutEnd = std::min(start + current.length, to);
        visit(cutStart, cutEnd - cutStart, current.attributes);
        start += current.length;
        if (++run == this->block(block).runs.size()) {
            ++block;
            run = 0;
        }
    }
}

qsizetype TextStorageAttributeRuns::runCount() const
{
    qsizetype count = 0;
    for (const auto& shared : blocks())
        count += qsizetype(shared->runs.size());
    return count;
}

void TextStorageAttributeRuns::append(qsizetype count, TextAttributes attributes)
{
    hintValid = false;
    invalidateBlockStartsFrom(blocks().empty() ? 0 : blocks().size() - 1);
    bool lastBlockIsShared = !ownBlocks().empty() && blocks().back().use_count() > 1;
    if (!blocks().empty() && !lastBlockIsShared)
        acquireFromLastHolder(blocks().back());
    while (count > 0) {
        const qsizetype piece = std::min(count, kMaxRunLength);
        appendBuilt({RunLength(piece), attributes}, lastBlockIsShared);
        count -= piece;
    }
}

void TextStorageAttributeRuns::appendBuilt(const Run& run, bool& lastBlockIsShared)
{
    Blocks& blocks = ownBlocks();
    if (!lastBlockIsShared && !blocks.empty()) {
        Block& last = *blocks.back();
        if (canJoin(last.runs.back(), run.length, run.attributes)) {
            last.runs.back().length += run.length;
            last.length += run.length;
            m_length += run.length;
            return;
        }
        if (last.runs.size() < kBuiltRunsPerBlock) {
            last.runs.push_back(run);
            last.length += run.length;
            m_length += run.length;
            return;
        }
    }
    auto fresh = std::make_shared<Block>();
    fresh->runs.reserve(kBuiltRunsPerBlock);
    fresh->runs.push_back(run);
    fresh->length = run.length;
    blocks.push_back(std::move(fresh));
    m_length += run.length;
    lastBlockIsShared = false;
}
