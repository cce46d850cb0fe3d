// What a project file keeps of one terminal pane: per tab its name, start
// folder, background swatch and history text, as four parallel lists that
// may differ in length.
#pragma once

#include <QString>
#include <QStringList>

struct TerminalTabsState {
    QStringList names; // "" for an unnamed tab
    QStringList directories;
    QStringList swatches; // "" for none
    QStringList histories;

    bool operator==(const TerminalTabsState&) const = default;
};

// A saved history text limited to its last `maxLines` lines (split at every
// line feed, empty pieces kept); unchanged when it is not longer; "" for a
// limit below 1.
QString lastHistoryLines(const QString& history, qint64 maxLines);
