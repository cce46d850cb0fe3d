// The scanners of the C family (C and C++, Java, C#, Kotlin, Swift, Go, Rust, JavaScript and TypeScript); the
// checks are in ScannerFuzzing.h.
#include "ScannerFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return scannerfuzz::run(
        {"cpp", "java", "csharp", "kotlin", "swift", "go", "rust", "javascript", "typescript"}, data, size);
}
