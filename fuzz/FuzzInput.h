// Reading a fuzz input as a sequence of choices: small integers, flags and
// byte strings taken from the front. Past the end every choice reads as 0,
// so any input, however short, is a complete program for a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data(data)
        , size(size)
    {
    }

    bool atEnd() const { return position >= size; }
    size_t remaining() const { return size - position; }

    uint8_t byte() { return position < size ? data[position++] : 0; }
    uint16_t word()
    {
        const uint16_t low = byte();
        return uint16_t(low | (byte() << 8));
    }
    // A number in [0, bound); 0 when bound is 0.
    size_t below(size_t bound)
    {
        if (bound == 0)
            return 0;
        return (bound <= 256 ? byte() : word()) % bound;
    }
    bool flag() { return (byte() & 1) != 0; }

    // Up to `maxLength` bytes, as many as the next byte says.
    std::string_view bytes(size_t maxLength)
    {
        const size_t wanted = below(maxLength + 1);
        const size_t length = wanted < remaining() ? wanted : remaining();
        const std::string_view result(reinterpret_cast<const char*>(data + position), length);
        position += length;
        return result;
    }
    // Everything not read yet.
    std::string_view rest()
    {
        const std::string_view result(reinterpret_cast<const char*>(data + position), remaining());
        position = size;
        return result;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// A failed check: says what differed and aborts, which libFuzzer reports as
// a crash with the input that caused it.
[[noreturn]] inline void fuzzFailure(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            fuzzFailure(#condition, __FILE__, __LINE__);                                                     \
    } while (false)
