// Defines TOLLVERA_THREAD_SANITIZER in ThreadSanitizer builds (g++ says so
// with its own macro, clang through __has_feature), where code tells the
// sanitizer of hand-offs it cannot see.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TOLLVERA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLLVERA_THREAD_SANITIZER 1
#endif
#endif
