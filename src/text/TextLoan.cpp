// Texts lent to worker threads; see TextLoan.h.
#include "text/TextLoan.h"

// m_length is declared after m_text, so it reads the moved-in text, and length() stays right after
// the text is let go.
TextLoan::TextLoan(QString text)
    : m_text(std::move(text))
    , m_length(m_text.size())
{
}

TextLoanHold TextLoan::take()
{
    std::lock_guard lock(mutex);
    if (taken || m_recalled.load(std::memory_order_relaxed))
        return {};
    // taken stays true after release, so a loan is lent at most once.
    taken = true;
    holding = true;
    return TextLoanHold(shared_from_this());
}

void TextLoan::recall()
{
    // The untaken string is moved here under the lock but destroyed only on return, so its storage
    // is freed outside the mutex.
    QString untaken;
    {
        std::lock_guard lock(mutex);
        m_recalled.store(true, std::memory_order_relaxed);
        if (!holding)
            untaken = std::exchange(m_text, QString());
    }
    // Wakes a worker paused at its first check.
    changed.notify_all();
}

bool TextLoan::waitForRelease(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex);
    // With the predicate, a timeout still returns whether holding has cleared.
    return changed.wait_until(lock, deadline, [this] { return !holding; });
}

bool TextLoan::checkCancelled()
{
    if (m_recalled.load(std::memory_order_relaxed))
        return true;
    if (!m_pauseAtFirstCheck)
        return false;
    std::unique_lock lock(mutex);
    // Only the first check pauses; later checks fall through to the flag.
    if (!checked) {
        checked = true;
        paused = true;
        changed.wait(lock, [this] { return m_recalled.load(std::memory_order_relaxed); });
        paused = false;
    }
    return m_recalled.load(std::memory_order_relaxed);
}

void TextLoan::released()
{
    {
        std::lock_guard lock(mutex);
        // A second release, e.g. release() then the hold's destructor, returns here.
        if (!holding)
            return;
        // The reference goes before the storage hears of the release.
        m_text = QString();
        holding = false;
    }
    changed.notify_all();
}

void TextLoanHold::release()
{
    if (!loan)
        return;
    loan->released();
    loan.reset();
}

std::optional<QString> TextLoanHold::copyText() const
{
    const QString& source = text();
    const qsizetype size = source.size();
    // 1 MB a piece, each copied in well under a millisecond.
    constexpr qsizetype kPiece = TextLoan::kCheckInterval * 8;
    QString copy;
    copy.reserve(size);
    for (qsizetype at = 0; at < size; at += kPiece) {
        if (cancelled())
            return std::nullopt;
        copy.append(QStringView(source).mid(at, std::min(kPiece, size - at)));
    }
    // Catches a recall during the last piece.
    if (cancelled())
        return std::nullopt;
    return copy;
}
