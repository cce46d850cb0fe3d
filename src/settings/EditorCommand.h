// One command invocation named by a key binding: the command's name and its
// arguments ({moveCursor offset: -1} gives "moveCursor" with {offset: -1}).
#pragma once

#include <QString>
#include <QVariantMap>

struct EditorCommand {
    QString name; // compared exactly, case-sensitive
    QVariantMap arguments; // empty when none were given

    friend bool operator==(const EditorCommand&, const EditorCommand&) = default;
};
