// Editing at many cursors at once: planning one keystroke at every
// whole-word occurrence of a common word in a 1 MB source text, and the
// same keystroke applied to a document's text storage in one batch with
// its undo record, as the editor pane does it.
#include <benchmark/benchmark.h>

#include "editor/document/EditorDocument.h"
#include "editor/find/WordOccurrences.h"
#include "editor/pane/MultiCursorEditing.h"
#include "text/TextStorage.h"

namespace
{

// The text's target size in QString units; the text grows until it reaches at least this size.
constexpr qsizetype kTextUnits = 1'000'000;

QString sourceText()
{
    // These three lines repeat in order. The first holds three whole-word occurrences of "index"
    // and the second holds one, so each cycle of three gives four cursors.
    static const QString lines[] = {
        QStringLiteral("    for (int index = 0; index < count; ++index) {\n"),
        QStringLiteral("        total += values[index] * weight;\n"),
        QStringLiteral("    }\n"),
    };
    QString text;
    // The loop stops once the size reaches the target, so the text ends on a whole line just past
    // 1,000,000 units.
    for (int i = 0; text.size() < kTextUnits; ++i)
        text += lines[i % 3];
    return text;
}

// One edit replacing each occurrence of "index" by "i".
std::vector<ResolvedMultiCursorEdit> replaceEveryIndex(const TextBlocks& text)
{
    std::vector<ResolvedMultiCursorEdit> edits;
    for (const TextRange& range : words::allWholeWordOccurrences(QStringLiteral("index"), text))
        edits.push_back({range, QStringLiteral("i"), std::nullopt, edits.empty()});
    return edits;
}

void BM_PlanTypingAtEveryOccurrence(benchmark::State& state)
{
    const TextBlocks text(sourceText());
    const std::vector<ResolvedMultiCursorEdit> edits = replaceEveryIndex(text);
    // Only the planning is timed here; the text and the edits are built once, before the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(planMultiCursorEdits(text, edits, {0, 5}));
    state.counters["cursors"] = double(edits.size());
}
BENCHMARK(BM_PlanTypingAtEveryOccurrence)->Unit(benchmark::kMillisecond);

void BM_ApplyTypingAtEveryOccurrenceToStorage(benchmark::State& state)
{
    const QString text = sourceText();
    const std::vector<ResolvedMultiCursorEdit> edits = replaceEveryIndex(TextBlocks(text));
    for (auto _ : state) {
        // Each iteration builds a fresh document outside the timing, so every round edits the
        // unchanged source text.
        state.PauseTiming();
        EditorDocument document(QUrl(), text);
        state.ResumeTiming();
        const std::optional<MultiCursorEditPlan> plan
            = planMultiCursorEdits(document.textStorage().text(), edits, {0, 5});
        EditorDocument::Edit edit(document, {}, nullptr, EditorDocument::UndoRecording::byCaller);
        TextStorage& storage = edit.text();
        // Every replacement is applied inside one batch. The undo snapshots are only collected
        // here and are recorded in a single call once the batch has ended.
        storage.beginBatch();
        std::vector<EditorUndoSnapshot> snapshots;
        for (const MultiCursorEditPlan::Replacement& replacement : plan->replacements) {
            storage.replace(replacement.range, replacement.replacement);
            snapshots.push_back({replacement.range, replacement.replacedText, replacement.replacement, {0, 5},
                plan->primarySelection, {}, plan->secondaryCursors, false, true, {}, {}, false, {}, {}});
        }
        storage.endBatch();
        // The edit was opened with UndoRecording::byCaller, so the undo record is made here,
        // before edit.end.
        document.undoHistory().recordSnapshots(std::move(snapshots), true);
        edit.end({});
        benchmark::DoNotOptimize(storage.length());
    }
    state.counters["cursors"] = double(edits.size());
}
BENCHMARK(BM_ApplyTypingAtEveryOccurrenceToStorage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
