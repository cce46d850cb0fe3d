// Texts lent to worker threads; see TextLoan.h.
#include "text/TextLoan.h"

TextLoan::TextLoan(QString text)
    : m_text(std::move(text))
    , m_length(m_text.size())
{
}

TextLoanHold TextLoan::take()
{
    std::lock_guard lock(m_mutex);
    if (m_taken || m_recalled.load(std::memory_order_relaxed))
        return {};
    m_taken = true;
    m_holding = true;
    return TextLoanHold(shared_from_this());
}

void TextLoan::recall()
{
    QString untaken;
    {
        std::lock_guard lock(m_mutex);
        m_recalled.store(true, std::memory_order_relaxed);
        if (!m_holding)
            untaken = std::exchange(m_text, QString());
    }
    // Wakes a worker paused at its first check.
    m_changed.notify_all();
}

bool TextLoan::waitForRelease(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [this] { return !m_holding; });
}

bool TextLoan::checkCancelled()
{
    if (m_recalled.load(std::memory_order_relaxed))
        return true;
    if (!m_pauseAtFirstCheck)
        return false;
    std::unique_lock lock(m_mutex);
    if (!m_checked) {
        m_checked = true;
        m_paused = true;
        m_changed.wait(lock, [this] { return m_recalled.load(std::memory_order_relaxed); });
        m_paused = false;
    }
    return m_recalled.load(std::memory_order_relaxed);
}

void TextLoan::released()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_holding)
            return;
        // The reference goes before the storage hears of the release.
        m_text = QString();
        m_holding = false;
    }
    m_changed.notify_all();
}

void TextLoanHold::release()
{
    if (!m_loan)
        return;
    m_loan->released();
    m_loan.reset();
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
    if (cancelled())
        return std::nullopt;
    return copy;
}
