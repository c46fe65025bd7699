#pragma once
// A build with the address, undefined-behaviour or thread checker: it runs
// the same code, many times slower, so long sweeps take a sample there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_TESTS_CHECKED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_TESTS_CHECKED_BUILD 1
#endif
#ifdef VELMORA_TESTS_CHECKED_BUILD
inline constexpr bool kCheckedBuild = true;
#else
inline constexpr bool kCheckedBuild = false;
#endif
