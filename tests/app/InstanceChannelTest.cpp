// A later launch hands its files to the running instance.
#include "app/InstanceChannel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

namespace
{

TEST(InstanceChannel, ALaterLaunchHandsItsPathsToTheRunningInstance)
{
    EXPECT_FALSE(InstanceChannel::handOver({QStringLiteral("/a.txt")})); // nobody listens yet

    InstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    QSignalSpy received(&channel, &InstanceChannel::documentsReceived);
    ASSERT_TRUE(InstanceChannel::handOver({QStringLiteral("/a.txt"), QStringLiteral("rel/b.txt")}));
    ASSERT_TRUE(received.wait(30000));
    EXPECT_EQ(received.first().first().toStringList(),
        (QStringList {
            QStringLiteral("/a.txt"), QDir::current().absoluteFilePath(QStringLiteral("rel/b.txt"))}));

    ASSERT_TRUE(InstanceChannel::handOver({})); // a launch without files asks for a window
    ASSERT_TRUE(received.wait(30000));
    EXPECT_TRUE(received.last().first().toStringList().isEmpty());
}

} // namespace
