// Child entries: tests that a test program starts as a process of its own
// (a middle to be killed, a child that types until it is killed, a busy
// loop) are entries of the program, not tests. Their suites are named
// "...Child"; the test main leaves them out of every run and listing unless
// the program was started for one of them, with kChildVariable set and the
// entry named in --gtest_filter.
#pragma once

namespace testsupport
{

inline constexpr char kChildVariable[] = "TOLLVERA_TEST_CHILD";
inline constexpr char kChildEntries[] = "*Child.*";

} // namespace testsupport
