// The line-copy mark on the desktop clipboard.
#include "commands/SystemClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace
{

TEST(SystemClipboard, MarksLineCopiesUntilTheNextWrite)
{
    // Passing true marks the write as a line copy, and read() reports the mark together with the
    // same text.
    SystemClipboard::writeStringToPasteboard(QStringLiteral("line\n"), true);
    std::optional<ClipboardContent> content = SystemClipboard::read();
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->text, QStringLiteral("line\n"));
    EXPECT_TRUE(content->isLineCopy);

    // Another program's plain copy drops the mark.
    QGuiApplication::clipboard()->setText(QStringLiteral("word"));
    // The mark belongs to this program's own write, so text set straight through QClipboard reads
    // back unmarked.
    content = SystemClipboard::read();
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->text, QStringLiteral("word"));
    EXPECT_FALSE(content->isLineCopy);

    // A cleared clipboard reads as no value at all, not as an empty string.
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(SystemClipboard::read().has_value());
}

} // namespace
