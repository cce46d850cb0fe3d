// Test programs built with the thread sanitizer only: child processes are
// started as forks, never in the parent's memory.
//
// Qt starts a QProcess child with clone(CLONE_VM | CLONE_VFORK), which the
// sanitizer does not intercept: until its exec the child runs in the
// parent's memory, on the starting thread's sanitizer state, and what it
// does there (calls from Qt into the sanitizer's interceptors that never
// return, the exec replacing them) leaves that state as if the thread were
// still inside Qt. From then on the sanitizer missed that thread's accesses
// and hand-offs: real races through it went unreported, and chains of
// hand-offs through it were reported as races. Dropping the two flags makes
// the child a copy of the parent, which Qt's child code runs in as well
// (it reports a failed exec through a pipe, not through shared memory).
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}
