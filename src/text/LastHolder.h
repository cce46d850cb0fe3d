// Shared values changed in place once their holder finds it holds them
// alone: Qt's implicitly shared containers and strings, std::shared_ptr.
#pragma once

#include "text/ThreadSanitizer.h"

#include <atomic>

// Call once `sole`'s reference count has read 1 and before changing what
// it points to in place. Qt's detach() and isDetached() and
// std::shared_ptr::use_count() read the count with a relaxed load, which
// orders nothing: the holder that let go last, on another thread, may have
// read the value just before its decrement, and those reads would race
// with the changes that follow. The decrement releases; this acquires.
// Copies are made only from a reference the caller holds, so no other
// thread raises the count again meanwhile.
template <typename Shared> void acquireFromLastHolder([[maybe_unused]] const Shared& sole)
{
#ifdef TOLLVERA_THREAD_SANITIZER
    // ThreadSanitizer does not model fences. Taking and dropping one more
    // reference changes the same count with acquire-release steps, which
    // it does see.
    [[maybe_unused]] const Shared copy = sole;
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
}
