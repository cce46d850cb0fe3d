// A storage's text lent to a worker thread. A worker that holds a shared
// copy of the text while the storage is edited makes the edit copy the whole
// text on the GUI thread; a loan prevents that. The storage hands it out
// (TextStorage::lend) and tracks it; before its text next changes, it recalls
// every live loan: a loan not yet taken lets go of the text at once, and the
// storage waits (a few milliseconds at most, woken by the release) for each
// worker that holds its text to let go. So a worker:
//
//   TextLoanHold hold = loan->take();
//   if (!hold) return;                 // recalled before it started
//   ... read hold.text(), asking hold.cancelled() at least every
//       kCheckInterval units; once it says yes, stop ...
//   hold.release();                    // (or let the hold go out of scope)
//
// A recalled worker's result is stale: its owner does the job again on the
// newer text when it still matters.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class TextLoanHold;

class TextLoan : public std::enable_shared_from_this<TextLoan>
{
public:
    // The most units a worker reads between two checks of cancelled().
    static constexpr qsizetype kCheckInterval = qsizetype(1) << 16;

    explicit TextLoan(QString text);
    TextLoan(const TextLoan&) = delete;
    TextLoan& operator=(const TextLoan&) = delete;

    // On the worker: the text, held until the hold is released; an empty
    // hold when the loan was recalled (or taken) before.
    TextLoanHold take();
    // The length of the lent text (known on any thread, taken or not).
    qsizetype length() const { return m_length; }

    // On the storage's thread, before its text changes: tells the worker to
    // stop and lets go of a text not taken yet.
    void recall();
    // Then waits until the worker has let go of the text or `deadline` has
    // passed; true when it has let go.
    bool waitForRelease(std::chrono::steady_clock::time_point deadline);
    bool isRecalled() const { return m_recalled.load(std::memory_order_relaxed); }

    // For tests: the worker's first check of cancelled() waits until the
    // loan is recalled, so an edit lands while the worker holds the text.
    void pauseAtFirstCheck() { m_pauseAtFirstCheck = true; }
    // Whether a worker has reached that first check (and is waiting there).
    bool isPaused() const { return paused.load(); }

private:
    friend class TextLoanHold;
    bool checkCancelled();
    void released();

    std::mutex mutex;
    std::condition_variable changed;
    QString m_text; // until the worker lets go (or the loan is recalled)
    const qsizetype m_length;
    bool taken = false;
    bool holding = false;
    bool checked = false;
    bool m_pauseAtFirstCheck = false;
    std::atomic<bool> paused {false};
    std::atomic<bool> m_recalled {false};
};

// A worker's hold on a lent text: movable, released at the latest when it
// goes out of scope.
class TextLoanHold
{
public:
    TextLoanHold() = default;
    TextLoanHold(TextLoanHold&& other) noexcept = default;
    TextLoanHold& operator=(TextLoanHold&& other) noexcept
    {
        if (this != &other) {
            release();
            loan = std::move(other.loan);
        }
        return *this;
    }
    ~TextLoanHold() { release(); }

    explicit operator bool() const { return loan != nullptr; }
    // Valid until release().
    const QString& text() const { return loan->m_text; }
    // True once the storage wants its text back: stop reading and release.
    bool cancelled() const { return loan->checkCancelled(); }
    // The loan's flag as scanners take it (set once recalled).
    const std::atomic<bool>* cancelFlag() const { return &loan->m_recalled; }
    // Lets go of the text; the storage's edit may then change it in place.
    void release();

    // A copy of the text of its own, made in pieces with a check between
    // them; nothing when recalled meanwhile.
    std::optional<QString> copyText() const;

private:
    friend class TextLoan;
    explicit TextLoanHold(std::shared_ptr<TextLoan> loan)
        : loan(std::move(loan))
    {
    }
    std::shared_ptr<TextLoan> loan;
};
