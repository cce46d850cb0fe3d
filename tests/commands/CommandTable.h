// Table-driven checks of editing commands: each row runs one command on a
// fake editor written in the snapshot notation and compares the result.
#pragma once

#include "FakeEditor.h"
#include "commands/CommandExecutor.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <functional>
#include <vector>

struct CommandCase {
    const char* command;
    QVariantMap arguments;
    const char* before;
    const char* after;
};

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Runs every row on a fresh editor prepared by `setUp`.
inline void runCommandTable(
    const std::vector<CommandCase>& cases, const std::function<void(FakeEditor&)>& setUp = nullptr)
{
    for (const CommandCase& row : cases) {
        FakeEditor editor(u8(row.before));
        if (setUp)
            setUp(editor);
        CommandExecutor::execute(QString::fromLatin1(row.command), row.arguments, editor);
        EXPECT_EQ(editor.marked().toStdString(), u8(row.after).toStdString())
            << row.command << " on \"" << row.before << "\"";
    }
}
