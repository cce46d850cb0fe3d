// What a test needs to know about the sanitizer it was built with.
#pragma once

namespace testsupport
{

// ThreadSanitizer builds: a test whose children are this very program
// (forked and run again) cannot pass there, as each child is sanitized too
// and reports what the uninstrumented Qt hides from it.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

} // namespace testsupport
