// The scanners of the scripting languages (Python, Perl, shell, SQL); the checks are in ScannerFuzzing.h.
#include "ScannerFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return scannerfuzz::run({"python", "perl", "shell", "sql"}, data, size);
}
