// Children that tests and benchmarks start end with the program that started
// them: a test that crashes, hits its time limit or is killed leaves nothing
// running behind it (a child spinning to keep a core busy would spin on).
// The test main also ends, as the program ends, every process left in its
// process group.
#pragma once

#include "text/ChildProcesses.h"

namespace testsupport
{

using childprocesses::endWithParent;

} // namespace testsupport
