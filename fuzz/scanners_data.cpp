// The scanners of the data formats (JSON, CSON, YAML, TOML); the checks are in ScannerFuzzing.h.
#include "ScannerFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return scannerfuzz::run({"json", "cson", "yaml", "toml"}, data, size);
}
