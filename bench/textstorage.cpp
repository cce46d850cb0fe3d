// The editor's text core on large texts: one typed character (with its undo
// recording) and one deleted character near the end and in the middle of a
// 50 MB document, with and without highlighting runs; line lookups; and
// opening a generated 100 MB file (read, decode, index lines) beside
// `cat FILE > /dev/null` of the same file, reported as a ratio.
#include <benchmark/benchmark.h>

#include "editor/document/DocumentFile.h"
#include "editor/document/EditorDocument.h"
#include "text/FileReading.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{

constexpr qsizetype kDocumentUnits = 50'000'000;
constexpr qsizetype kFileBytes = 100'000'000;

// Code-like lines of about 60 units with LF line breaks.
QString codeLikeText(qsizetype units)
{
    static const QString lines[] = {
        QStringLiteral("    for (int index = 0; index < count; ++index) {\n"),
        QStringLiteral("        total += values[index] * weight; // running sum\n"),
        QStringLiteral("    }\n"),
        QStringLiteral("    const QString name = QStringLiteral(\"example\");\n"),
        QStringLiteral("\n"),
    };
    QString text;
    text.reserve(units + 64);
    for (int i = 0; text.size() < units; ++i)
        text += lines[i % 5];
    text.truncate(units);
    return text;
}

// One 50 MB document per variant, built once: plain, or coloured in token-
// sized runs the way a highlighting pass leaves it.
EditorDocument& document(bool highlighted)
{
    static std::unique_ptr<EditorDocument> plain;
    static std::unique_ptr<EditorDocument> coloured;
    std::unique_ptr<EditorDocument>& slot = highlighted ? coloured : plain;
    if (!slot) {
        slot = std::make_unique<EditorDocument>(QUrl(), codeLikeText(kDocumentUnits));
        if (highlighted) {
            const QColor colors[] = {QColor(200, 0, 0), QColor(0, 120, 0), QColor(0, 0, 200)};
            // Colours change no text: the edit that hands out the storage
            // records nothing.
            EditorDocument::Edit colouring(*slot, {}, nullptr);
            TextStorage& storage = colouring.text();
            for (qsizetype at = 0, i = 0; at < storage.length(); at += 6, ++i)
                storage.setForegroundColor({at, 4}, colors[i % 3]);
        }
    }
    return *slot;
}

// Types one character at `position` and records it for undo as the editor
// does; the next iteration deletes it again (also recorded), so the text
// keeps its size. Each iteration is one keystroke.
void typeAndDelete(benchmark::State& state, double where, bool highlighted)
{
    EditorDocument& doc = document(highlighted);
    // One edit open over the run, whose steps are recorded here.
    EditorDocument::Edit edit(doc, {}, nullptr, EditorDocument::UndoRecording::byCaller);
    TextStorage& storage = edit.text();
    const qsizetype position = qsizetype(double(storage.length()) * where);
    bool inserted = false;
    for (auto _ : state) {
        EditorUndoSnapshot snapshot;
        if (!inserted) {
            snapshot.replacementRange = {position, 0};
            snapshot.insertedText = QStringLiteral("x");
        } else {
            snapshot.replacementRange = {position, 1};
            snapshot.replacedText = storage.textIn({position, 1});
        }
        snapshot.beforeSelection = {position, 0};
        storage.replace(snapshot.replacementRange, snapshot.insertedText);
        snapshot.afterSelection = {position + snapshot.insertedText.size(), 0};
        doc.undoHistory().recordSnapshot(std::move(snapshot), true, true);
        doc.setModified(true);
        inserted = !inserted;
    }
    edit.end({});
    // Keep the shared document's history from growing across runs.
    doc.undoHistory().clear();
}

void BM_KeystrokeNearEnd(benchmark::State& state)
{
    typeAndDelete(state, 0.999, false);
}
void BM_KeystrokeInMiddle(benchmark::State& state)
{
    typeAndDelete(state, 0.5, false);
}
void BM_KeystrokeNearEndHighlighted(benchmark::State& state)
{
    typeAndDelete(state, 0.999, true);
}
void BM_KeystrokeInMiddleHighlighted(benchmark::State& state)
{
    typeAndDelete(state, 0.5, true);
}

// A line break typed and deleted near the end: the line index changes size.
void BM_LineBreakNearEnd(benchmark::State& state)
{
    EditorDocument::Edit edit(document(false), {}, nullptr, EditorDocument::UndoRecording::byCaller);
    TextStorage& storage = edit.text();
    const qsizetype position = storage.length() - 1000;
    bool inserted = false;
    for (auto _ : state) {
        storage.replace({position, inserted ? 1 : 0}, inserted ? QString() : QStringLiteral("\n"));
        inserted = !inserted;
    }
}

void BM_LineForPosition(benchmark::State& state)
{
    const TextStorage& storage = document(false).textStorage();
    QRandomGenerator random(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(storage.lineForPosition(random.bounded(int(storage.length()))));
}

void BM_LineRange(benchmark::State& state)
{
    const TextStorage& storage = document(false).textStorage();
    QRandomGenerator random(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(storage.lineRange(random.bounded(int(storage.lineCount()))));
}

// A whole-text highlighting pass applied to a fresh 50 MB storage: the
// foreground reset over everything, then one colour per 4-unit token.
void BM_ColourWholeText(benchmark::State& state)
{
    const QString text = codeLikeText(kDocumentUnits);
    const QColor colors[] = {QColor(200, 0, 0), QColor(0, 120, 0), QColor(0, 0, 200)};
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = std::make_unique<TextStorage>(text);
        state.ResumeTiming();
        storage->beginBatch();
        storage->setForegroundColor({0, storage->length()}, QColor(20, 20, 20));
        for (qsizetype at = 0, i = 0; at < storage->length(); at += 6, ++i)
            storage->setForegroundColor({at, 4}, colors[i % 3]);
        storage->endBatch();
        state.PauseTiming();
        storage.reset();
        state.ResumeTiming();
    }
}

QString generatedFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = QDir::temp().filePath(QStringLiteral("tollvera-bench-100mb.txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray bytes = codeLikeText(kFileBytes).toUtf8();
            file.write(bytes);
        }
    }
    return path;
}

// Opening: read, decode and build the storage with its line index. The cat
// of the same (cached) file is timed in the same iteration as the I/O floor.
void BM_Open100MBFile(benchmark::State& state)
{
    const QString path = generatedFile();
    const std::string cat = "cat '" + path.toStdString() + "' > /dev/null";
    double openSeconds = 0;
    double catSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path));
        benchmark::DoNotOptimize(opened.document->textStorage().lineCount());
        const auto opened_at = std::chrono::steady_clock::now();
        opened.document.reset();
        state.PauseTiming();
        const auto catStart = std::chrono::steady_clock::now();
        if (std::system(cat.c_str()) != 0)
            state.SkipWithError("cat failed");
        const auto catEnd = std::chrono::steady_clock::now();
        state.ResumeTiming();
        openSeconds += std::chrono::duration<double>(opened_at - start).count();
        catSeconds += std::chrono::duration<double>(catEnd - catStart).count();
    }
    state.counters["open_ms"] = benchmark::Counter(openSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["cat_ms"] = benchmark::Counter(catSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = catSeconds > 0 ? openSeconds / catSeconds : 0;
}

BENCHMARK(BM_KeystrokeNearEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeInMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeNearEndHighlighted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeInMiddleHighlighted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineBreakNearEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineForPosition)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LineRange)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ColourWholeText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Open100MBFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
