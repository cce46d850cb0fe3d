// Measuring an editor in a fresh process of its own: forked, with a
// QApplication of its own (none exists in the benchmark's process), so that
// its first key is a fresh process's and its peak RSS is its own. The child
// hands its figures back through a pipe.
#pragma once

#include "../tests/support/EndWithParent.h"

#include <QApplication>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// The peak RSS of the last child measured, in MiB, whether or not it handed
// its figures back: a child stopped at its limit still shows how far it got.
inline double lastChildPeakRssMiB = 0;

// Reads a child's figures from `channel`, waits for it and notes its peak
// RSS; not ok when they did not all come.
template <typename Figures> Figures figuresFromChild(int channel, pid_t child)
{
    Figures figures;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&figures);
    while (got < sizeof figures) {
        const ssize_t n = read(channel, bytes + got, sizeof figures - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    if (got != sizeof figures) {
        figures = Figures {};
        figures.ok = false;
    }
    close(channel);
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    lastChildPeakRssMiB = double(usage.ru_maxrss) / 1024.0;
    return figures;
}

// Forks a child that ends with this process (and, given a limit, after
// `limitSeconds`) and runs `inChild(descriptor)` there, which hands the
// figures back through the descriptor and ends the child; reads them here.
template <typename Figures, typename InChild> Figures fromForkedChild(unsigned limitSeconds, InChild inChild)
{
    static_assert(std::is_trivially_copyable_v<Figures>, "figures cross a pipe as bytes");
    int channel[2];
    if (pipe(channel) != 0)
        std::abort();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        testsupport::endWithParent(parent);
        close(channel[0]);
        if (limitSeconds > 0)
            alarm(limitSeconds);
        inChild(channel[1]);
        _exit(127);
    }
    close(channel[1]);
    return figuresFromChild<Figures>(channel[0], child);
}

// Runs `measure` in a child process named `name`; `prepare` runs in the child
// before its QApplication is made (private folders, say). `Figures` is a
// plain value with a flag `ok`; it is not ok when the child could not hand it
// back, or was stopped after `limitSeconds` (0: no limit).
template <typename Figures, typename Measure, typename Prepare>
Figures inChildProcess(const char* name, Measure measure, Prepare prepare, unsigned limitSeconds = 0)
{
    static_assert(std::is_trivially_copyable_v<Figures>, "figures cross a pipe as bytes");
    if (std::getenv("BENCH_MEASURE_IN_PROCESS")) {
        prepare();
        int argc = 1;
        char* argv[] = {const_cast<char*>(name), nullptr};
        QApplication app(argc, argv);
        return measure();
    }
    // The child starts with this process's pages, and they count in its
    // RSS: give back what this process freed (a generated input file, say)
    // so that neither editor is measured with it.
    malloc_trim(0);
    return fromForkedChild<Figures>(limitSeconds, [&](int descriptor) {
        prepare();
        int argc = 1;
        char* argv[] = {const_cast<char*>(name), nullptr};
        QApplication app(argc, argv);
        const Figures figures = measure();
        const ssize_t written = write(descriptor, &figures, sizeof figures);
        _exit(written == ssize_t(sizeof figures) ? 0 : 1);
    });
}

template <typename Figures, typename Measure>
Figures inChildProcess(const char* name, Measure measure, unsigned limitSeconds = 0)
{
    return inChildProcess<Figures>(
        name, measure, [] {}, limitSeconds);
}

// A program's own start, for figures that weigh what a freshly started
// program holds (a forked child starts with its parent's libraries already
// loaded and its pages already counted): runs this very program again as
// `name` with kExecutedChildFlag, `arguments` and the descriptor to hand its
// figures back through, and reads them as inChildProcess does. The program's
// main() hands such a start to answerAsExecutedChild first.
inline constexpr const char* kExecutedChildFlag = "--measure-in-child";

template <typename Figures>
Figures inExecutedChild(const char* name, const std::vector<std::string>& arguments, unsigned limitSeconds = 0)
{
    // The figures come back through descriptor 3 of the new image.
    constexpr int kDescriptor = 3;
    std::vector<char*> argv {
        const_cast<char*>(name), const_cast<char*>(kExecutedChildFlag), const_cast<char*>("3")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return fromForkedChild<Figures>(limitSeconds, [&](int descriptor) {
        if (descriptor != kDescriptor && (dup2(descriptor, kDescriptor) != kDescriptor || close(descriptor) != 0))
            _exit(127);
        execv("/proc/self/exe", argv.data());
    });
}

// In main(), before anything else: when this start is an executed child's,
// makes its QApplication, runs `measure` with the arguments after the
// descriptor, hands the figures back and ends the process (with 0 when they
// went); otherwise returns at once.
template <typename Figures, typename Measure> void answerAsExecutedChild(int argc, char** argv, Measure measure)
{
    if (argc < 3 || std::strcmp(argv[1], kExecutedChildFlag) != 0)
        return;
    const int descriptor = std::atoi(argv[2]);
    std::vector<std::string> arguments(argv + 3, argv + argc);
    int applicationArgc = 1;
    QApplication app(applicationArgc, argv);
    const Figures figures = measure(arguments);
    const ssize_t written = write(descriptor, &figures, sizeof figures);
    std::fflush(nullptr);
    _exit(written == ssize_t(sizeof figures) ? 0 : 1);
}
