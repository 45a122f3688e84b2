#pragma once

// The platform library is built with hidden symbols: what Vivacore, Textavia and host applications
// use from it is marked PLATFORM_EXPORT (a class, a function or a variable declaration).
#define PLATFORM_EXPORT __attribute__((visibility("default")))

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "the Morvanta headers need C++20 or later (-std=c++20)"
#endif
