// Project files: any text either fails with one of the two errors or reads
// as a project, and parse, serialise, parse is stable: the project read back
// from its own text (numbers rounded as the file writes them) serialises to
// the same text and reads back the same again.
#include "FuzzInput.h"

#include "project/ProjectStore.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit cpuTimeLimit;
    if (size > 32 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ProjectLoadResult read = ProjectStore::parse(text);
    if (!read.ok()) {
        FUZZ_CHECK(read.error.has_value());
        FUZZ_CHECK(read.errorDescription.startsWith(projectStoreErrorDescription(*read.error)));
        return 0;
    }
    const QString saved = ProjectStore::serialize(*read.project);
    const ProjectLoadResult again = ProjectStore::parse(saved);
    FUZZ_CHECK(again.ok());
    const QString savedAgain = ProjectStore::serialize(*again.project);
    FUZZ_CHECK(savedAgain == saved);
    const ProjectLoadResult third = ProjectStore::parse(savedAgain);
    FUZZ_CHECK(third.ok() && *third.project == *again.project);
    return 0;
}
