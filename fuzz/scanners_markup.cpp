// The scanners of markup and style sheets (HTML, CSS, Markdown); the checks are in ScannerFuzzing.h.
#include "ScannerFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return scannerfuzz::run({"html", "css", "markdown"}, data, size);
}
