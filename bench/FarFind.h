// Find next with a far match, from the key event to the selection painted:
// the editor pane (Return in a find field, the worker's search, the
// selection and its paint) beside QPlainTextEdit (Return in a find field runs
// QPlainTextEdit::find, then its paint), on the same text in one process,
// taking turns, idle and with every core busy. Both start from the top of
// the text and the one match lies near its end. Beside each time: the longest
// pause of the event loop from the key on, the freeze the user sees.
#pragma once

#include "BenchSummary.h"
#include "BusyCores.h"
#include "EventLoopTiming.h"
#include "editor/find/FindOperations.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace farfind
{

// A word found nowhere else in the benchmarks' texts.
inline const QString kFarWord = QStringLiteral("zfarneedlez");

struct Query {
    const char* name;
    QString text;
    bool isRegex = false;
    bool caseSensitive = true;
};

inline const Query kPlain {"Plain", kFarWord, false, true};
inline const Query kIgnoringCase {"IgnoringCase", QStringLiteral("ZFarNeedleZ"), false, false};
inline const Query kRegex {"Regex", QStringLiteral("zfar\\w+dlez"), true, true};

constexpr int kMaxQueries = 3;
enum Load { idle = 0, busy = 1 };
enum Side { ours = 0, peer = 1 };

// Medians over the rounds, per query, load and side.
struct Figures {
    double keyToPaintSeconds[kMaxQueries][2][2] {};
    double longestStallSeconds[kMaxQueries][2][2] {};
    bool found[kMaxQueries][2] {};
    bool ok = false;
};


// Sends Return to `field` from inside the event loop and runs the loop until
// `finished` is called and the loop has turned once more; the time from the
// key to `finished`, and the longest pause of the loop meanwhile (a find run
// inside the key's handling shows as one pause as long as itself).
struct KeyTiming {
    double seconds = 0;
    double longestStall = 0;
};
inline KeyTiming timeReturn(QLineEdit& field, const std::function<void(std::function<void()> finished)>& run)
{
    QEventLoop loop;
    LoopHeartbeat heartbeat;
    qint64 keyAt = 0;
    qint64 finishedAt = -1;
    heartbeat.onBeat = [&] {
        if (finishedAt >= 0)
            loop.quit();
    };
    const QMetaObject::Connection connection = QObject::connect(
        &field, &QLineEdit::returnPressed, [&] { run([&] { finishedAt = heartbeat.elapsed(); }); });
    QTimer::singleShot(0, [&] {
        heartbeat.start();
        keyAt = heartbeat.elapsed();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&field, &press);
        QApplication::sendEvent(&field, &release);
    });
    loop.exec();
    QObject::disconnect(connection);
    return {double(finishedAt - keyAt) / 1e9, heartbeat.longestGap()};
}

// Measures every query on the pane and the peer, which both show the same
// text, taking turns: ours idle, the peer idle, ours busy, the peer busy, for
// `rounds` rounds.
inline Figures measure(
    CodeEditorView& pane, QPlainTextEdit& edit, const std::vector<Query>& queries, int rounds)
{
    Figures figures;
    QLineEdit ourField;
    QLineEdit peerField;
    ourField.show();
    peerField.show();
    TollveraTextView* view = pane.textView();
    const qsizetype length = view->length();
    for (size_t q = 0; q < queries.size(); ++q) {
        const Query& query = queries[q];
        ourField.setText(query.text);
        peerField.setText(query.text);
        std::vector<double> times[2][2];
        std::vector<double> stalls[2][2];
        for (int round = 0; round < rounds; ++round) {
            for (const Load load : {idle, busy}) {
                std::optional<BusyCores> spinning;
                if (load == busy)
                    spinning.emplace();
                view->setSelectedRange({0, 0});
                view->scrollRangeToVisible(view->selectedRange());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                longestStall(100);
                const KeyTiming ourTiming = timeReturn(ourField, [&](std::function<void()> finished) {
                    pane.findNext(
                        query.text, query.isRegex, query.caseSensitive, [&, finished](FindResult result) {
                            // Painted: the selection and the scroll to it.
                            pane.repaint();
                            figures.found[q][ours]
                                = result == FindResult::found && view->selectedRange().location > length / 2;
                            finished();
                        });
                });
                times[load][ours].push_back(ourTiming.seconds);
                stalls[load][ours].push_back(ourTiming.longestStall);

                // A cursor made at the top: moving one there lays out the
                // line it leaves, minutes for a 20 MB line.
                edit.setTextCursor(QTextCursor(edit.document()));
                edit.ensureCursorVisible();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                longestStall(100);
                const KeyTiming peerTiming = timeReturn(peerField, [&](std::function<void()> finished) {
                    const QTextDocument::FindFlags flags = query.caseSensitive
                        ? QTextDocument::FindCaseSensitively
                        : QTextDocument::FindFlags();
                    const bool found = query.isRegex
                        ? edit.find(QRegularExpression(query.text,
                                        query.caseSensitive ? QRegularExpression::NoPatternOption
                                                            : QRegularExpression::CaseInsensitiveOption),
                            flags)
                        : edit.find(query.text, flags);
                    edit.repaint();
                    figures.found[q][peer] = found && edit.textCursor().position() > length / 2;
                    finished();
                });
                times[load][peer].push_back(peerTiming.seconds);
                stalls[load][peer].push_back(peerTiming.longestStall);
            }
        }
        for (const Load load : {idle, busy}) {
            for (const Side side : {ours, peer}) {
                figures.keyToPaintSeconds[q][load][side] = median(times[load][side]);
                figures.longestStallSeconds[q][load][side] = median(stalls[load][side]);
            }
        }
    }
    figures.ok = true;
    return figures;
}

inline std::string benchmarkName(const char* prefix, const Query& query, Load load, Side side, int size)
{
    return std::string("BM_FarFindNext") + prefix + "_" + query.name + (load == idle ? "_Idle_" : "_Busy_")
        + (side == ours ? "Tollvera" : "QPlainTextEdit") + "/" + std::to_string(size);
}

// Registers one benchmark per query, load and side, all reporting figures
// of one measurement made the first time one of them runs; returns where
// that measurement is kept.
using Known = std::shared_ptr<std::optional<Figures>>;
inline Known registerBenchmarks(
    const char* prefix, const std::vector<Query>& queries, int size, std::function<Figures()> measureOnce)
{
    auto known = std::make_shared<std::optional<Figures>>();
    for (size_t q = 0; q < queries.size(); ++q) {
        for (const Load load : {idle, busy}) {
            for (const Side side : {ours, peer}) {
                benchmark::RegisterBenchmark(benchmarkName(prefix, queries[q], load, side, size).c_str(),
                    [=](benchmark::State& state) {
                        if (!*known)
                            *known = measureOnce();
                        const Figures& figures = **known;
                        if (!figures.ok) {
                            state.SkipWithError("the measuring child failed");
                            return;
                        }
                        for (auto _ : state)
                            state.SetIterationTime(figures.keyToPaintSeconds[q][load][side]);
                        state.counters["longestStall_ms"] = figures.longestStallSeconds[q][load][side] * 1e3;
                        state.counters["found"] = figures.found[q][side] ? 1 : 0;
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return known;
}

inline void printSummary(const char* title, const char* prefix, const std::vector<Query>& queries, int size,
    const SummaryReporter& reporter, const Known& known)
{
    std::printf("summary %s, find next with a far match, key to paint (ours / QPlainTextEdit):", title);
    for (const Query& query : queries) {
        for (const Load load : {idle, busy}) {
            const auto ratio = reporter.ratio(benchmarkName(prefix, query, load, ours, size),
                benchmarkName(prefix, query, load, peer, size));
            if (ratio)
                std::printf(" %s%s %.3fx", query.name, load == idle ? "Idle" : "Busy", *ratio);
        }
    }
    if (*known && (*known)->ok) {
        const Figures& figures = **known;
        double worst[2] = {0, 0};
        for (size_t q = 0; q < queries.size(); ++q) {
            for (const Load load : {idle, busy}) {
                for (const Side side : {ours, peer})
                    worst[side] = std::max(worst[side], figures.longestStallSeconds[q][load][side]);
            }
        }
        std::printf("\n  worst pause of the event loop during a find: ours %.1f ms, QPlainTextEdit %.1f ms",
            worst[ours] * 1e3, worst[peer] * 1e3);
    }
    std::printf("\n");
}

} // namespace farfind
