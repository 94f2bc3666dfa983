// Whether this build runs under a sanitizer that tracks memory.
#ifndef ZELKOR_SUPPORT_SANITIZERS_H
#define ZELKOR_SUPPORT_SANITIZERS_H

namespace zelkor {

/// True in builds with AddressSanitizer, MemorySanitizer or ThreadSanitizer.
/// Such builds give every op its own heap block and free everything at exit,
/// so that the sanitizer sees each use and the teardown.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kBuiltWithSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||     \
    __has_feature(thread_sanitizer)
inline constexpr bool kBuiltWithSanitizer = true;
#else
inline constexpr bool kBuiltWithSanitizer = false;
#endif
#else
inline constexpr bool kBuiltWithSanitizer = false;
#endif

} // namespace zelkor

#endif
