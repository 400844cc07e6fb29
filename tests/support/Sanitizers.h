// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Which sanitizer this test program is built with. GCC names it with a macro, clang answers
// __has_feature; the sanitizer builds may use either compiler.

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QUORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_THREAD_SANITIZER 1
#endif
#endif

#if defined(QUORVEL_ADDRESS_SANITIZER) || defined(QUORVEL_THREAD_SANITIZER)
#define QUORVEL_SANITIZED 1
#endif
