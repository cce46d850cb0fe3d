// Reading a fuzz input as a sequence of choices: small integers, flags and
// byte strings taken from the front. Past the end every choice reads as 0,
// so any input, however short, is a complete program for a target.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sys/time.h>
#include <unistd.h>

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

// The processor time one input may take, in seconds from the environment's
// TOLLVERA_FUZZ_CPU_SECONDS (no limit when it is unset): an input that takes
// longer fails like a check, with the input kept. Unlike the wall clock that
// libFuzzer's -timeout counts, processor time does not grow when a busy
// machine gives the run only a share of a core. One lives in each target's
// entry point, for the length of one input.
class FuzzCpuTimeLimit
{
public:
    FuzzCpuTimeLimit() { arm(seconds()); }
    ~FuzzCpuTimeLimit() { arm(0); }
    FuzzCpuTimeLimit(const FuzzCpuTimeLimit&) = delete;
    FuzzCpuTimeLimit& operator=(const FuzzCpuTimeLimit&) = delete;

private:
    static long seconds()
    {
        static const long limit = [] {
            const char* text = std::getenv("TOLLVERA_FUZZ_CPU_SECONDS");
            const long value = text ? std::strtol(text, nullptr, 10) : 0;
            if (value <= 0)
                return 0L;
            struct sigaction action {
            };
            action.sa_handler = &exceeded;
            sigaction(SIGPROF, &action, nullptr);
            return value;
        }();
        return limit;
    }

    static void exceeded(int)
    {
        static const char kMessage[]
            = "fuzz check failed: the input took more processor time than TOLLVERA_FUZZ_CPU_SECONDS\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        std::abort();
    }

    // ITIMER_PROF counts the process's processor time, user and system.
    static void arm(long limit)
    {
        if (seconds() == 0)
            return;
        itimerval timer {};
        timer.it_value.tv_sec = limit;
        setitimer(ITIMER_PROF, &timer, nullptr);
    }
};
