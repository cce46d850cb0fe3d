// Texts lent to worker threads: an edit recalls every loan and is made in
// place once the workers let go, a loan not yet taken lets go by itself, and
// a worker that never lets go only delays the edit a bounded moment.
#include "text/TextLoan.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// A worker that reads its loan in pieces until recalled, as the editor's
// workers do; `result` says whether it read the whole text.
struct ReadingWorker {
    // Before the thread, which writes it: members are built in this order.
    std::atomic<bool> readAll {false};
    std::thread thread;

    explicit ReadingWorker(std::shared_ptr<TextLoan> loan)
        : thread([this, loan = std::move(loan)] {
            TextLoanHold hold = loan->take();
            if (!hold)
                return;
            const std::optional<QString> copy = hold.copyText();
            readAll = copy.has_value();
        })
    {
    }
    ~ReadingWorker() { thread.join(); }
};

// A copy of `text` of its own, with room to grow: an insertion then moves
// the text only when it is shared.
QString withRoom(const QString& text)
{
    QString copy;
    copy.reserve(text.size() + 64);
    copy.append(text);
    return copy;
}

bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(TextLoanTest, AnEditRecallsTheWorkersAndChangesTheTextInPlace)
{
    const QString text = QStringLiteral("line of text\n").repeated(100000);
    struct Case {
        const char* name;
        std::function<void(TextStorage&)> edit;
        QString expected;
    };
    const Case cases[] = {
        {"insertion", [](TextStorage& s) { s.insert(5, QStringLiteral("x")); },
            QString(text).insert(5, QStringLiteral("x"))},
        {"removal",
            [](TextStorage& s) {
                s.remove({0, 5});
            },
            text.mid(5)},
        {"replacement at the end",
            [&](TextStorage& s) {
                s.replace({text.size() - 5, 5}, QStringLiteral("end\n"));
            },
            text.left(text.size() - 5) + QStringLiteral("end\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStorage storage(withRoom(text));
        storage.loanRecallWait = 10s; // far more than a sanitized worker needs
        storage.pauseLoansAtFirstCheck = true;
        // Two workers hold the text, a third loan is never taken.
        const std::shared_ptr<TextLoan> untaken = storage.lend();
        ReadingWorker first(storage.lend());
        ReadingWorker second(storage.lend());
        ASSERT_TRUE(waitFor([&] { return !storage.text().isDetached() && storage.hasPausedLoan(); }));
        const QChar* before = storage.text().constData();
        c.edit(storage);
        EXPECT_EQ(storage.text().constData(), before) << "the edit copied the text";
        EXPECT_EQ(storage.text(), c.expected);
        EXPECT_TRUE(untaken->isRecalled());
        EXPECT_FALSE(untaken->take()) << "a recalled loan is not taken any more";
        first.thread.join();
        second.thread.join();
        first.thread = std::thread([] {});
        second.thread = std::thread([] {});
        EXPECT_FALSE(first.readAll);
        EXPECT_FALSE(second.readAll);
    }
}

TEST(TextLoanTest, ALoanLeftAloneReadsTheWholeTextAndOneNeverLetGoOnlyDelaysTheEdit)
{
    const QString text = QStringLiteral("0123456789").repeated(300000);
    TextStorage storage(text);
    {
        const std::shared_ptr<TextLoan> loan = storage.lend();
        TextLoanHold hold = loan->take();
        ASSERT_TRUE(hold);
        EXPECT_FALSE(loan->take()) << "a loan is taken once";
        EXPECT_EQ(hold.copyText(), text); // across many pieces
    }

    // A worker that holds the text and never checks: the edit waits its
    // bounded moment, then copies the text, which the worker still reads
    // as it was.
    storage.loanRecallWait = 20ms;
    const std::shared_ptr<TextLoan> loan = storage.lend();
    TextLoanHold hold = loan->take();
    QElapsedTimer clock;
    clock.start();
    storage.insert(0, QStringLiteral("x"));
    EXPECT_GE(clock.elapsed(), 15);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(hold.text(), text);
    EXPECT_TRUE(hold.cancelled());
    EXPECT_EQ(hold.copyText(), std::nullopt);
    EXPECT_EQ(storage.text(), QStringLiteral("x") + text);
    hold.release();
    // The edit recalled it for good: the next edit does not wait for it,
    // though it would wait far longer than any slow machine takes.
    storage.loanRecallWait = 10s;
    clock.restart();
    storage.insert(0, QStringLiteral("y"));
    EXPECT_LT(clock.elapsed(), 5000);
}
