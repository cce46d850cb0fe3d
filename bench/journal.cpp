// What a pause in typing costs until the keystroke is safe on disk, with a
// modified 100 MB file and with a 1 KB one open in a workspace window
// (offscreen, a project file). Ours: the edit journal's record written and
// made durable, then the auto-save between saves (which stores the large
// text by its journal). Beside it, in the same run and on the same
// documents, the whole-text auto-save every pause used to cost (the one
// close and quit still run). Each iteration types one character first; the
// time counted is from the pause to the last byte on disk. Ends with a
// summary: 100 MB against 1 KB for ours, and the whole-text auto-save
// against ours for 100 MB.
//
// Two more cases, each beside its peer in the same run:
// - the first edit on a first launch (no journal folder yet) of a 100 MB
//   file, with every core kept busy: from the keystroke until the journal
//   reports it on disk, against writing the whole text durably (what a
//   state file holding the text costs);
// - restoring a 200 MB file with its journal (read and hashed once, a
//   thousand typed records replayed), idle and with every core busy,
//   against opening the same file fresh. The summary prints the ratio
//   (the target is at most 1.5x). Beside them, the same restore of a file
//   whose status-change time moved since (a chmod), so that its stamp no
//   longer proves it the base: it is hashed as it is read, before its
//   records are replayed.
// - an edit typed just after a save of a 200 MB file began, until the
//   journal reports it on disk, idle and with every core busy, beside the
//   same edit with no save running.
#include "BenchSummary.h"
#include "BusyCores.h"
#include "PrivateFolders.h"

#include <benchmark/benchmark.h>

#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournal.h"
#include "editor/document/EditJournalReplay.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "text/DocumentFileDate.h"
#include "text/FileReading.h"
#include "text/NativeFileNames.h"
#include "text/ProjectEditorSession.h"
#include "text/TextStorage.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A C++-like text of `bytes` bytes, with a non-ASCII character on each line.
void writeLargeFile(const QString& path, qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes);
    const QByteArray line = "    if (path.endsWith('\\\\')) total += values[i]; // caf\xc3\xa9\n";
    while (text.size() < bytes)
        text += line;
    text.truncate(bytes);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        std::abort();
}

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<WorkspaceViewController> workspace;

    explicit Fixture(qsizetype bytes)
    {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("large.txt"));
        writeLargeFile(file, bytes);

        PreferencesStore::shared().loadAtLaunch();
        PreferencesStore::shared().maxEditors = 1;
        workspace = std::make_unique<WorkspaceViewController>(PreferencesStore::shared(), false);
        workspace->resize(1200, 800);
        workspace->show();
        QCoreApplication::processEvents(); // the first appearance
        workspace->projectSession().saveProjectAs(
            QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"))));
        CodeEditorView* editor = workspace->editorColumns().editors().front();
        editor->openFile(QUrl::fromLocalFile(file));
        editor->textView()->setSelectedRange({0, 0});
        type();
        pause(true);
    }

    EditorDocument& document() { return workspace->editorColumns().editors().front()->activeDocument(); }
    void type() { workspace->editorColumns().editors().front()->textView()->insertText(QStringLiteral("x")); }

    // The work of one pause, until it is on disk.
    void pause(bool journal)
    {
        if (journal) {
            document().flushJournal();
            EditJournal::waitForWrites();
            workspace->projectSession().autoSaveProjectBetweenSaves();
        } else {
            workspace->projectSession().autoSaveProject();
        }
        workspace->projectSession().waitForProjectAutoSave();
    }
};

std::map<qsizetype, std::unique_ptr<Fixture>>& fixtures()
{
    static std::map<qsizetype, std::unique_ptr<Fixture>> made;
    return made;
}

Fixture& fixture(qsizetype bytes)
{
    auto& slot = fixtures()[bytes];
    if (!slot)
        slot = std::make_unique<Fixture>(bytes);
    return *slot;
}

void runPauses(benchmark::State& state, bool journal)
{
    Fixture& made = fixture(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        made.type();
        state.ResumeTiming();
        made.pause(journal);
    }
}

void BM_PauseUntilSafe_Journal(benchmark::State& state)
{
    runPauses(state, true);
}
BENCHMARK(BM_PauseUntilSafe_Journal)
    ->Arg(1000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_PauseUntilSafe_WholeText(benchmark::State& state)
{
    runPauses(state, false);
}
BENCHMARK(BM_PauseUntilSafe_WholeText)
    ->Arg(1000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// --- The first edit on a first launch, every core busy ---------------------

constexpr qsizetype kSaveBytes = 200'000'000;

QString largeFile(qsizetype bytes)
{
    static QTemporaryDir folder;
    static std::map<qsizetype, QString> made;
    auto& path = made[bytes];
    if (!path.isEmpty())
        return path;
    path = QDir(folder.path()).filePath(QStringLiteral("large-%1.txt").arg(bytes));
    writeLargeFile(path, bytes);
    return path;
}

// One edit as the pane makes it: the change and the modified flag.
void typeInto(EditorDocument& document, qsizetype at, const QString& text)
{
    EditorDocument::Edit edit(document, {{at, 0}, {}}, nullptr);
    edit.text().replace({at, 0}, text);
    edit.end({{at + text.size(), 0}, {}});
}

void BM_FirstEditUntilDurable_Journal(benchmark::State& state)
{
    const QString path = largeFile(state.range(0));
    BusyCores busy(std::max(2, BusyCores::everyCore()));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(EditJournal::journalFolder()).removeRecursively(); // a first launch
        DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path));
        EditorDocument& document = *opened.document;
        state.ResumeTiming();
        typeInto(document, document.textStorage().length() / 2, QStringLiteral("x"));
        document.flushJournal(); // what its timer does a moment later
        while (document.journal().durableSequence() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        document.setModified(false); // the journal goes
        EditJournal::waitForWrites();
        opened.document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstEditUntilDurable_Journal)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the whole text written and made durable once.
void BM_FirstEditUntilDurable_WholeText(benchmark::State& state)
{
    const QString path = largeFile(state.range(0));
    const QString copy = path + QStringLiteral(".state");
    BusyCores busy(std::max(2, BusyCores::everyCore()));
    for (auto _ : state) {
        state.PauseTiming();
        DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path));
        EditorDocument& document = *opened.document;
        state.ResumeTiming();
        typeInto(document, document.textStorage().length() / 2, QStringLiteral("x"));
        const QByteArray bytes = document.textStorage().text().toString().toUtf8();
        const int descriptor
            = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (descriptor < 0 || ::write(descriptor, bytes.constData(), size_t(bytes.size())) != bytes.size()
            || ::fdatasync(descriptor) != 0)
            std::abort();
        ::close(descriptor);
        state.PauseTiming();
        document.setModified(false);
        EditJournal::waitForWrites();
        opened.document.reset();
        state.ResumeTiming();
    }
    QFile::remove(copy);
}
BENCHMARK(BM_FirstEditUntilDurable_WholeText)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- An edit typed while a large text is being saved -----------------------

// From a keystroke until the journal reports it on disk, on a 200 MB file
// that has a journal already: typed just after a save of the whole text
// began (Arg 0 = 1), or with no save running (0, its peer); idle or with
// every core busy (Arg 1). The flush its timer makes a moment later is
// asked for at once. The counter says in how many iterations the save was
// still running when the key was on disk.
void BM_EditDuringSaveUntilDurable(benchmark::State& state)
{
    const bool saving = state.range(0) != 0;
    const bool loaded = state.range(1) != 0;
    const QString path = largeFile(kSaveBytes) + QStringLiteral(".saved");
    QFile::remove(path);
    if (!QFile::copy(largeFile(kSaveBytes), path))
        std::abort();
    std::optional<BusyCores> busy;
    if (loaded)
        busy.emplace(std::max(2, BusyCores::everyCore()));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path));
    const std::shared_ptr<EditorDocument> document = opened.document;
    const qsizetype middle = document->textStorage().length() / 2;
    const auto untilDurable = [&document] {
        const quint64 wanted = document->journal().sequence();
        document->flushJournal();
        while (document->journal().durableSequence() < wanted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    typeInto(*document, middle, QStringLiteral("x"));
    untilDurable();
    int duringSave = 0;
    for (auto _ : state) {
        if (saving && !startSaveDocument(document, {}, nullptr))
            std::abort();
        QElapsedTimer clock;
        clock.start();
        typeInto(*document, middle, QStringLiteral("y"));
        untilDurable();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        duringSave += document->hasSaveInFlight() ? 1 : 0;
        waitForDocumentSaves();
    }
    state.counters["save_running"] = double(duringSave) / double(state.iterations());
    document->setModified(false);
    EditJournal::waitForWrites();
    QFile::remove(path);
}
BENCHMARK(BM_EditDuringSaveUntilDurable)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// --- Restoring a large file with its journal ---------------------------------

constexpr qsizetype kRestoreBytes = 200'000'000;
constexpr int kRestoreRecords = 1000;

struct RestoreInput {
    QString path;
    QString journalID;
    QString journal; // its path
    qsizetype restoredLength = 0;
};

// A journal of a thousand characters typed across the file, on disk with the
// hash of its base, kept after its document is gone. With `statusChanged`,
// of a file of its own whose status-change time moves after that.
const RestoreInput& restoreInput(bool statusChanged = false)
{
    static RestoreInput inputs[2];
    RestoreInput& input = inputs[statusChanged ? 1 : 0];
    if (!input.journal.isEmpty())
        return input;
    input.path = largeFile(kRestoreBytes + (statusChanged ? 1 : 0));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(input.path));
    EditorDocument& document = *opened.document;
    const qsizetype length = document.textStorage().length();
    for (int i = 0; i < kRestoreRecords; ++i)
        typeInto(document, (length / kRestoreRecords) * i, QStringLiteral("y"));
    input.journal = document.journal().path();
    input.journalID = document.journal().id();
    input.restoredLength = document.textStorage().length();
    for (;;) {
        document.flushJournal();
        EditJournal::waitForWrites();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const std::optional<EditJournalContents> contents = readEditJournal(input.journal);
        if (contents && !contents->fileHash.isEmpty())
            break;
    }
    EditorDocument::keepJournalsOnExit(true);
    opened.document.reset();
    if (statusChanged) {
        const std::optional<FileStamp> before = fileStamp(input.path);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (::chmod(QFile::encodeName(input.path).constData(), 0644) != 0)
                std::abort();
        } while (!before || fileStamp(input.path)->statusChangeDate == before->statusChangeDate);
    }
    return input;
}

// Notes when the viewport paints while its view holds `length` units.
class PaintWatch : public QObject
{
public:
    PaintWatch(TollveraTextView* view, qsizetype length)
        : length(length)
        , view(view)
    {
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && view->length() == length)
            painted = true;
        return false;
    }
    bool painted = false;
    qsizetype length;

private:
    TollveraTextView* view;
};

enum class Restore { journal, journalHashedFirst, freshOpen };

// Milliseconds from the pane's call until its view has painted the whole
// text: the tab restored from its journal as a launch restores it (the
// file read and hashed once, the records replayed on a worker, the text
// handed to the tab), or the same file opened fresh in the same pane.
double untilDrawn(Restore which)
{
    const RestoreInput& input = restoreInput(which == Restore::journalHashedFirst);
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    CodeEditorView pane(preferences, false);
    pane.resize(1000, 800);
    pane.show();
    QCoreApplication::processEvents();
    PaintWatch watch(pane.textView(), which != Restore::freshOpen ? input.restoredLength : -1);
    QElapsedTimer clock;
    clock.start();
    if (which != Restore::freshOpen) {
        ProjectSessionTab tab;
        tab.path = input.path;
        tab.journalID = input.journalID;
        pane.session().restoreEditorSession(0, {tab});
    } else {
        pane.openFile(QUrl::fromLocalFile(input.path));
    }
    // A fresh open's length counts its decoded units: whatever the view
    // holds once the call returns is the whole file.
    if (which == Restore::freshOpen)
        watch.length = pane.textView()->length();
    while (!watch.painted) {
        if (clock.elapsed() > 300'000)
            std::abort();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    if (pane.textView()->length() == 0)
        std::abort();
    return milliseconds;
}


struct RestoreFigures {
    double journal = 0;
    double hashedFirst = 0;
    double freshOpen = 0;
};
std::map<int, RestoreFigures> restoreFigures; // by busy or idle

// The restore, the restore hashed first and the fresh open in turns, each
// going first every third round; the iteration's time is the restore's.
void BM_RestoreUntilDrawn(benchmark::State& state)
{
    restoreInput(false);
    restoreInput(true);
    BusyCores busy(state.range(0) != 0 ? std::max(2, BusyCores::everyCore()) : 0);
    const Restore kinds[] = {Restore::journal, Restore::journalHashedFirst, Restore::freshOpen};
    std::map<Restore, std::vector<double>> times;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const Restore which = kinds[(round + i) % 3];
            times[which].push_back(untilDrawn(which));
        }
        ++round;
        state.SetIterationTime(times[Restore::journal].back() / 1000);
    }
    const RestoreFigures figures {median(times[Restore::journal]), median(times[Restore::journalHashedFirst]),
        median(times[Restore::freshOpen])};
    restoreFigures[int(state.range(0))] = figures;
    state.counters["journal_ms"] = figures.journal;
    state.counters["hashed_first_ms"] = figures.hashedFirst;
    state.counters["open_ms"] = figures.freshOpen;
}
BENCHMARK(BM_RestoreUntilDrawn)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The journal's records alone, replayed onto the decoded 200 MB text as the
// restore replays them; the counter is the cost of one record. Arg 0: the
// typed journal (one character each, in order down the file); arg 1: as
// many line breaks typed at places that jump about the file, each moving
// every line start after it.
EditJournalContents scatteredLineBreaks(qsizetype length)
{
    EditJournalContents journal;
    for (int i = 0; i < kRestoreRecords; ++i) {
        EditJournalRecord record;
        record.sequence = quint64(i + 1);
        record.location = (length / kRestoreRecords) * ((qsizetype(i) * 617) % kRestoreRecords);
        record.text = QStringLiteral("\n");
        journal.records.push_back(std::move(record));
    }
    return journal;
}

void BM_ReplayRecords(benchmark::State& state)
{
    const RestoreInput& input = restoreInput();
    FileReadResult read = readDocumentText(input.path);
    std::optional<EditJournalContents> contents = state.range(0) == 0
        ? readEditJournal(input.journal)
        : std::optional(scatteredLineBreaks(read.contents ? read.contents->text.size() : 0));
    if (!contents || !read.contents)
        std::abort();
    const Utf8DecodedText& decoded = *read.contents;
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = std::make_unique<TextStorage>(decoded.text, decoded.lineStarts);
        std::vector<Utf8InvalidSequence> kept;
        state.ResumeTiming();
        if (!applyEditJournal(*storage, kept, *contents, contents->baseSequence))
            std::abort();
        state.PauseTiming();
        storage.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplayRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir privateRoot;
    usePrivateFolders(privateRoot.path());
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SummaryReporter reporter({}, SummaryReporter::Clock::real);
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    fixtures().clear(); // the windows go while the application is there
    const auto small = reporter.figures("BM_PauseUntilSafe_Journal/1000");
    const auto large = reporter.figures("BM_PauseUntilSafe_Journal/100000000");
    const auto whole = reporter.figures("BM_PauseUntilSafe_WholeText/100000000");
    if (small && large && small->time > 0)
        std::printf("summary (pause until safe, journal): 100 MB %.2f ms, 1 KB %.2f ms, %.2fx\n", large->time,
            small->time, large->time / small->time);
    if (whole && large && large->time > 0)
        std::printf("summary (pause until safe, 100 MB): whole text %.2f ms, journal %.2f ms, %.1fx less\n",
            whole->time, large->time, whole->time / large->time);
    if (const auto ratio = reporter.ratio(
            "BM_FirstEditUntilDurable_Journal/100000000", "BM_FirstEditUntilDurable_WholeText/100000000"))
        std::printf(
            "summary (first edit until on disk, 100 MB, cores busy): journal / whole text %.3fx\n", *ratio);
    for (const auto& [busy, figures] : restoreFigures) {
        if (figures.freshOpen > 0) {
            std::printf("summary (restore 200 MB with its journal until drawn, %s): %.0f ms, fresh open %.0f "
                        "ms, %.2fx (target 1.5x)\n",
                busy ? "cores busy" : "idle", figures.journal, figures.freshOpen,
                figures.journal / figures.freshOpen);
            std::printf("summary (the same, its stamp unproved and hashed first, %s): %.0f ms, %.2fx fresh "
                        "open\n",
                busy ? "cores busy" : "idle", figures.hashedFirst, figures.hashedFirst / figures.freshOpen);
        }
    }
    for (const char* load : {"0", "1"}) {
        const auto during = reporter.figures(std::string("BM_EditDuringSaveUntilDurable/1/") + load);
        const auto alone = reporter.figures(std::string("BM_EditDuringSaveUntilDurable/0/") + load);
        if (during && alone && alone->time > 0)
            std::printf("summary (edit until on disk, 200 MB, %s): during a save %.1f ms, no save %.1f ms, %.2fx\n",
                *load == '1' ? "cores busy" : "idle", during->time, alone->time, during->time / alone->time);
    }
    if (const auto replay = reporter.figures("BM_ReplayRecords/0"))
        std::printf("summary (replay, 200 MB): %.1f us a record\n", replay->time * 1000 / kRestoreRecords);
    if (const auto replay = reporter.figures("BM_ReplayRecords/1"))
        std::printf("summary (replay, 200 MB, scattered line breaks): %.1f us a record\n",
            replay->time * 1000 / kRestoreRecords);
    return 0;
}
