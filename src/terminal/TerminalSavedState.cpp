// Saved terminal state helpers (see TerminalSavedState.h).
#include "terminal/TerminalSavedState.h"

QString lastHistoryLines(const QString& history, qint64 maxLines)
{
    if (maxLines < 1)
        return {};
    const QStringList lines = history.split(QLatin1Char('\n'));
    // A trailing line feed yields an empty last piece, which counts toward the limit like any
    // other line.
    if (lines.size() <= maxLines)
        return history;
    // For example, "a\nb\nc" with limit 2 splits into three pieces, and mid(1) keeps "b\nc".
    return lines.mid(lines.size() - qsizetype(maxLines)).join(QLatin1Char('\n'));
}
