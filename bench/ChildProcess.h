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
#include <type_traits>

// Runs `measure` in a child process named `name`; `prepare` runs in the child
// before its QApplication is made (private folders, say). `Figures` is a
// plain value with a flag `ok`; it is not ok when the child could not hand it
// back, or was stopped after `limitSeconds` (0: no limit).
// The peak RSS of the last child measured, in MiB, whether or not it handed
// its figures back: a child stopped at its limit still shows how far it got.
inline double lastChildPeakRssMiB = 0;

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
    int channel[2];
    if (pipe(channel) != 0)
        std::abort();
    std::fflush(nullptr);
    // The child starts with this process's pages, and they count in its
    // RSS: give back what this process freed (a generated input file, say)
    // so that neither editor is measured with it.
    malloc_trim(0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        testsupport::endWithParent(parent);
        close(channel[0]);
        if (limitSeconds > 0)
            alarm(limitSeconds);
        prepare();
        int argc = 1;
        char* argv[] = {const_cast<char*>(name), nullptr};
        QApplication app(argc, argv);
        const Figures figures = measure();
        const ssize_t written = write(channel[1], &figures, sizeof figures);
        _exit(written == ssize_t(sizeof figures) ? 0 : 1);
    }
    close(channel[1]);
    Figures figures;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&figures);
    while (got < sizeof figures) {
        const ssize_t n = read(channel[0], bytes + got, sizeof figures - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    if (got != sizeof figures) {
        figures = Figures {};
        figures.ok = false;
    }
    close(channel[0]);
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    lastChildPeakRssMiB = double(usage.ru_maxrss) / 1024.0;
    return figures;
}

template <typename Figures, typename Measure>
Figures inChildProcess(const char* name, Measure measure, unsigned limitSeconds = 0)
{
    return inChildProcess<Figures>(
        name, measure, [] {}, limitSeconds);
}
