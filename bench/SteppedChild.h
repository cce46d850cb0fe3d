// An editor measured in a child process of its own that takes its steps one
// at a time when asked: the benchmark's process asks two of them in turn, so
// that two editors meet the same load at the same moments without sharing a
// process (one's window activation, memory or stalls never fall on the
// other's steps). Each command and each answer is a plain value sent through
// a pipe; a child that does not answer in time is killed and asked no more.
#pragma once

#include "../tests/support/EndWithParent.h"

#include <QApplication>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <type_traits>

template <typename Command, typename Answer> class SteppedChild
{
    static_assert(std::is_trivially_copyable_v<Command> && std::is_trivially_copyable_v<Answer>);

public:
    // Forks the child, which makes its QApplication, runs `start` (which
    // gives the function that answers each command) and answers a first,
    // empty command when it is ready. No QApplication may exist here.
    using Serve = std::function<Answer(const Command&)>;
    explicit SteppedChild(const char* name, const std::function<Serve()>& start)
    {
        int commands[2];
        int answers[2];
        if (pipe(commands) != 0 || pipe(answers) != 0)
            std::abort();
        std::fflush(nullptr);
        const pid_t parent = getpid();
        child = fork();
        if (child == 0) {
            testsupport::endWithParent(parent);
            close(commands[1]);
            close(answers[0]);
            int argc = 1;
            char* argv[] = {const_cast<char*>(name), nullptr};
            QApplication app(argc, argv);
            const Serve serve = start();
            Command command {};
            Answer ready {};
            if (write(answers[1], &ready, sizeof ready) != ssize_t(sizeof ready))
                _exit(1);
            while (read(commands[0], &command, sizeof command) == ssize_t(sizeof command)) {
                const Answer answer = serve(command);
                if (write(answers[1], &answer, sizeof answer) != ssize_t(sizeof answer))
                    _exit(1);
            }
            _exit(0);
        }
        close(commands[0]);
        close(answers[1]);
        toChild = commands[1];
        fromChild = answers[0];
    }
    ~SteppedChild() { stop(); }
    SteppedChild(const SteppedChild&) = delete;
    SteppedChild& operator=(const SteppedChild&) = delete;

    // Waits for the child to be ready; false (and the child stopped) when it
    // was not within `limitSeconds`.
    bool waitReady(int limitSeconds) { return answer(limitSeconds).has_value(); }

    // The child's answer to `command`, or none when it has stopped or did not
    // answer within `limitSeconds` (then it is stopped).
    std::optional<Answer> ask(const Command& command, int limitSeconds)
    {
        if (!running())
            return std::nullopt;
        if (write(toChild, &command, sizeof command) != ssize_t(sizeof command)) {
            stop();
            return std::nullopt;
        }
        return answer(limitSeconds);
    }

    bool running() const { return child > 0; }

    void stop()
    {
        if (child <= 0)
            return;
        close(toChild);
        close(fromChild);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
    }

private:
    std::optional<Answer> answer(int limitSeconds)
    {
        pollfd ready {fromChild, POLLIN, 0};
        Answer got {};
        if (poll(&ready, 1, limitSeconds * 1000) != 1
            || read(fromChild, &got, sizeof got) != ssize_t(sizeof got)) {
            stop();
            return std::nullopt;
        }
        return got;
    }

    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
};
