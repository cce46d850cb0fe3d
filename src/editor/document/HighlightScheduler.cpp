// Scheduling of highlighting passes; see HighlightScheduler.h.
#include "editor/document/HighlightScheduler.h"

#include "highlighting/ColorRunCollector.h"
#include "highlighting/LexicalHighlighter.h"
#include "highlighting/LinkDetection.h"
#include "text/BlockColorPass.h"
#include "text/TextStorage.h"
#include "text/Workers.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

HighlightScheduler::HighlightScheduler(LexicalHighlighter& highlighter, Host host, QObject* parent)
    : QObject(parent)
    , highlighter(highlighter)
    , host(std::move(host))
{
    refreshTimer.setSingleShot(true);
    connect(&refreshTimer, &QTimer::timeout, this, &HighlightScheduler::startBackgroundHighlightPass);
}

bool HighlightScheduler::textAffectsDistantLines(QStringView text)
{
    static constexpr char16_t kDistantLineCharacters[] = u"\"'`/*#\\\n\r=<>-~";
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return std::char_traits<char16_t>::find(kDistantLineCharacters, 14, c.unicode()) != nullptr;
    });
}

bool HighlightScheduler::highlightLines(TextStorage& storage, TextRange range)
{
    const qsizetype length = storage.length();
    const TextRange edited = range.clamped(length);
    // An edit longer than two screens (a large paste, its redo) is coloured
    // at its two ends only, where the caret and the view are; its middle is
    // reset to the plain foreground, one run, and left to the whole-text
    // pass, so that the keystroke costs what a short edit costs.
    if (edited.length > 2 * kLongEditEnds) {
        const TextRange middle {edited.location + kLongEditEnds, edited.length - 2 * kLongEditEnds};
        storage.setForegroundColor(middle, highlighter.theme().foreground);
        highlightLines(storage, {edited.location, kLongEditEnds});
        highlightLines(storage, {middle.end(), kLongEditEnds});
        return true;
    }
    // Whole lines, unless a line is long: then a stretch of units around
    // the edit, so a keystroke in a minified file or a log without line
    // breaks costs what it costs in any other (its tokens further away are
    // coloured by the whole-text pass when the edit can change them).
    constexpr qsizetype kAroundEdit = 256;
    const auto bounded = [&](TextRange lines, qsizetype from, qsizetype to) {
        const qsizetype start = from - lines.location > kScanBefore ? from : lines.location;
        const qsizetype end = lines.end() - to > kScanBefore ? to : lines.end();
        return TextRange {start, end - start};
    };
    // The lines from the one holding the edit's start through the one
    // holding its end: an edit that ends in a line break changed the line
    // after it (that text starts a line now), and the edit sites merged into
    // one range may end with an empty one (a deletion) at a line's start.
    const TextRange lines
        = storage.lineRangeForRange({edited.location, std::min(edited.length + 1, length - edited.location)});
    const TextRange clamp = bounded(lines, std::max<qsizetype>(edited.location - kAroundEdit, 0),
        std::min(edited.end() + kAroundEdit, length));
    const qsizetype windowStart = std::max<qsizetype>(clamp.location - kScanBefore, 0);
    const qsizetype windowEnd = std::min<qsizetype>(clamp.end() + kScanAfter, length);
    const TextRange scan
        = bounded(storage.lineRangeForRange({windowStart, windowEnd - windowStart}), windowStart, windowEnd);
    // Only the window is read: a view into one block, or its few thousand
    // units assembled when it straddles two.
    QString scratch;
    highlighter.highlightWindow(storage.text().view(scan.location, scan.length, scratch), scan.location,
        storage, clamp.intersected(scan));
    return false;
}

void HighlightScheduler::highlightEditedLines(TextRange range)
{
    TextStorage* storage = host.storage();
    if (!storage)
        return;
    storage->beginBatch();
    const bool leftToWholeText = highlightLines(*storage, range);
    storage->endBatch();
    if (leftToWholeText)
        scheduleHighlightRefresh(refreshDelay);
}

bool HighlightScheduler::isSearchResults() const
{
    return host.isSearchResults && host.isSearchResults();
}

void HighlightScheduler::highlightEditedRanges(std::vector<TextRange> ranges, bool affectsDistantLines)
{
    if (isSearchResults()) {
        startBackgroundHighlightPass();
        return;
    }
    std::stable_sort(ranges.begin(), ranges.end(),
        [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    std::vector<TextRange> merged;
    for (const TextRange& range : ranges) {
        if (!merged.empty() && range.location <= merged.back().end() + kMergeDistance) {
            TextRange& last = merged.back();
            last.length = std::max(last.end(), range.end()) - last.location;
        } else {
            merged.push_back(range);
        }
    }
    if (int(merged.size()) > kMaxEditedRanges) {
        refreshHighlighting();
        return;
    }
    TextStorage* storage = host.storage();
    if (storage && !merged.empty()) {
        storage->beginBatch();
        for (const TextRange& range : merged)
            affectsDistantLines = highlightLines(*storage, range) || affectsDistantLines;
        storage->endBatch();
    }
    if (affectsDistantLines)
        scheduleHighlightRefresh(refreshDelay);
}

void HighlightScheduler::scheduleHighlightRefresh(double delaySeconds)
{
    refreshTimer.start(std::max(0, int(delaySeconds * 1000)));
}

void HighlightScheduler::startBackgroundHighlightPass()
{
    refreshTimer.stop();
    TextStorage* storage = host.storage();
    if (!storage || storage->length() == 0)
        return;
    if (SearchResultColours colours = host.searchResultColours ? host.searchResultColours() : nullptr) {
        startSearchResultsPass(*storage, std::move(colours));
        return;
    }
    // A private highlighter: the pane's own one never leaves this thread.
    auto pass = std::make_shared<const LexicalHighlighter>(highlighter.theme(), highlighter.language());
    // The pass reads a snapshot, which edits meanwhile leave alone; an edit
    // makes its result stale, so it stops the scan.
    auto snapshot = std::make_shared<TextStorageSnapshot>(storage->snapshot());
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QMetaObject::Connection stopOnEdit
        = connect(storage, &TextStorage::textChanged, this, [cancel] { cancel->store(true); });
    // The pane may show another tab's text by the time the pass ends: the
    // result belongs to the storage it scanned and to no other.
    const QPointer<TextStorage> scanned(storage);
    ++inFlight;
    workers::runInBackground(
        this,
        [snapshot = std::move(snapshot), cancel, pass]() mutable -> std::shared_ptr<TextStorageRecolouring> {
            // The pass is about to take megabytes in this thread's arena:
            // first what other threads freed (the keystrokes' layouts and
            // undo steps since the last pass) goes back to the system.
            workers::returnFreedMemory();
            // Then a list of attribute blocks of its own, so that an edit
            // while the pass scans copies only the blocks it changes, not
            // the list the pass would otherwise still share.
            if (!snapshot->attributes.detachBlockList([&cancel] { return cancel->load(); }))
                return nullptr;
            // Scanned in windows as the recolouring reads them: neither the
            // whole text nor all of its colour runs are ever held at once.
            std::shared_ptr<TextStorageRecolouring> result;
            try {
                BlockColorPass colours(*pass, snapshot->text, cancel.get());
                result = std::make_shared<TextStorageRecolouring>(
                    recolouredByBlockPass(*snapshot, colours, pass->theme().foreground));
            } catch (ColorPassCancelled&) {
            }
            // A pass over more than one window let go of every window's
            // runs as it went: megabytes, the last of them left resident in
            // this thread's arena until given back.
            if (snapshot->text.size() > BlockColorPassLimits {}.windowUnits)
                workers::returnFreedMemory();
            return result;
        },
        [this, pass, scanned, stopOnEdit](const std::shared_ptr<TextStorageRecolouring>& result) {
            disconnect(stopOnEdit);
            --inFlight;
            applyBackgroundHighlightResult(*pass, result, scanned.data());
        },
        workers::backgroundPool());
}

namespace
{

// `top` over `base` (each in text order, not overlapping): where a span of
// `top` lies, only its colour stays.
QList<ColorSpan> overlaid(const QList<ColorSpan>& base, const QList<ColorSpan>& top)
{
    if (top.isEmpty())
        return base;
    QList<ColorSpan> spans;
    spans.reserve(base.size() + top.size());
    qsizetype next = 0; // the first span of `top` not yet taken
    for (const ColorSpan& span : base) {
        qsizetype position = span.range.location;
        while (position < span.range.end()) {
            while (next < top.size() && top[next].range.end() <= position)
                spans.append(top[next++]);
            if (next < top.size() && top[next].range.location <= position) {
                position = top[next].range.end();
                continue;
            }
            const qsizetype stop
                = next < top.size() ? std::min(span.range.end(), top[next].range.location) : span.range.end();
            spans.append({{position, stop - position}, span.color});
            position = stop;
        }
    }
    spans.append(top.sliced(next));
    return spans;
}

// Underlines exactly `links` (in text order) in the recoloured runs, as the
// plain mode does; the quoted lines' colours leave underlines alone.
void underlineExactly(TextStorageRecolouring& recolouring, const QList<TextRange>& links)
{
    TextStorageAttributeRuns& runs = recolouring.attributes;
    std::vector<TextRange> underlined;
    runs.forEachRun(0, runs.length(), [&](qsizetype start, qsizetype length, TextAttributes attributes) {
        if (!attributes.linkUnderline)
            return;
        if (!underlined.empty() && underlined.back().end() == start)
            underlined.back().length += length;
        else
            underlined.push_back({start, length});
    });
    if (std::equal(underlined.begin(), underlined.end(), links.begin(), links.end()))
        return;
    const auto setUnderline = [](bool on) { return [on](TextAttributes& a) { a.linkUnderline = on; }; };
    for (const TextRange& range : underlined)
        runs.modify(range.location, range.end(), setUnderline(false));
    for (const TextRange& link : links)
        runs.modify(link.location, link.end(), setUnderline(true));
    recolouring.changed = TextRange {0, runs.length()};
}

} // namespace

void HighlightScheduler::startSearchResultsPass(TextStorage& storage, SearchResultColours colours)
{
    auto pass = std::make_shared<const LexicalHighlighter>(highlighter.theme(), highlighter.language());
    auto snapshot = std::make_shared<TextStorageSnapshot>(storage.snapshot());
    const QPointer<TextStorage> scanned(&storage);
    ++inFlight;
    // No cancelling: a listing is a few megabytes at most, and a result an
    // edit made stale is dropped when it arrives.
    workers::runInBackground(
        this,
        [snapshot = std::move(snapshot), pass, colours = std::move(colours)] {
            const QString text = snapshot->text.toString();
            const QList<ColorSpan> spans
                = overlaid(pass->colorSpans(text), colours(snapshot->text, pass->theme()));
            auto result = std::make_shared<TextStorageRecolouring>(
                TextStorage::recoloured(*snapshot, spans, pass->theme().foreground));
            if (pass->language().id == LanguageMode::plainText().id)
                underlineExactly(*result, linkRanges(text));
            return result;
        },
        [this, pass, scanned](const std::shared_ptr<TextStorageRecolouring>& result) {
            --inFlight;
            applyBackgroundHighlightResult(*pass, result, scanned.data());
        },
        workers::backgroundPool());
}

void HighlightScheduler::applyBackgroundHighlightResult(const LexicalHighlighter& pass,
    const std::shared_ptr<TextStorageRecolouring>& result, const TextStorage* scanned)
{
    TextStorage* storage = host.storage();
    if (!result) {
        // Cancelled by an edit.
        scheduleHighlightRefresh(refreshDelay);
        emit backgroundResultDropped();
        return;
    }
    // A text of the same length and change count is no proof: only the
    // storage the pass scanned may take its colours.
    const bool applied = storage && storage == scanned && highlighter.language().id == pass.language().id
        && storage->applyRecolouring(std::move(*result));
    // What is left of the result (all of it when dropped or when no colour
    // changed) holds a reference to every block of a large text: let it go
    // on the thread pool rather than here.
    workers::releaseOnWorker(std::make_shared<TextStorageRecolouring>(std::move(*result)));
    if (!applied) {
        scheduleHighlightRefresh(refreshDelay);
        emit backgroundResultDropped();
        return;
    }
    emit backgroundResultApplied();
}

void HighlightScheduler::applyForegroundColorSpans(
    const QList<ColorSpan>& spans, const QColor& defaultColor, TextStorage& storage)
{
    if (storage.length() == 0)
        return;
    struct Change {
        TextRange range;
        QColor color;
    };
    std::vector<Change> changes;
    qsizetype cursor = 0;
    const qsizetype spanCount = spans.size();
    for (const TextAttributeRun& run : storage.attributeRuns({0, storage.length()})) {
        const QColor existing = run.foreground.isValid() ? run.foreground : defaultColor;
        qsizetype position = run.range.location;
        const qsizetype runEnd = run.range.end();
        while (position < runEnd) {
            while (cursor < spanCount && spans[cursor].range.end() <= position)
                ++cursor;
            QColor wanted = defaultColor;
            qsizetype stretchEnd = runEnd;
            if (cursor < spanCount && position >= spans[cursor].range.location) {
                wanted = spans[cursor].color;
                stretchEnd = spans[cursor].range.end();
            } else if (cursor < spanCount) {
                stretchEnd = spans[cursor].range.location;
            }
            stretchEnd = std::min(stretchEnd, runEnd);
            if (existing != wanted) {
                if (!changes.empty() && changes.back().range.end() == position
                    && changes.back().color == wanted)
                    changes.back().range.length = stretchEnd - changes.back().range.location;
                else
                    changes.push_back({{position, stretchEnd - position}, wanted});
            }
            position = stretchEnd;
        }
    }
    if (changes.empty())
        return;
    storage.beginBatch();
    for (const Change& change : changes)
        storage.setForegroundColor(change.range, change.color);
    storage.endBatch();
}

void HighlightScheduler::refreshHighlighting()
{
    if (isSearchResults()) {
        startBackgroundHighlightPass();
        return;
    }
    refreshTimer.stop();
    if (TextStorage* storage = host.storage()) {
        if (highlighter.language().id == LanguageMode::plainText().id) {
            // Plain text only resets colours and underlines its links.
            storage->beginBatch();
            highlighter.highlight(storage->wholeText(), *storage);
            storage->endBatch();
        } else {
            // The same colouring as a whole-text highlight, computed apart
            // and taken over in one step where it differs: a large file's
            // storage is never rewritten token by token.
            TextStorageRecolouring recolouring = TextStorage::recolouredByRuns(storage->snapshot(),
                highlighter.colorRuns(storage->wholeText()), highlighter.theme().foreground);
            storage->applyRecolouring(std::move(recolouring));
        }
    }
}
