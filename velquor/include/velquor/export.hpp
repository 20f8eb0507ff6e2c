#pragma once

// Marks the library's public API. The library is built with hidden
// visibility, so a shared build exports these declarations and nothing else.

#if defined(__GNUC__) || defined(__clang__)
#define VELQUOR_API __attribute__((visibility("default")))
#else
#define VELQUOR_API
#endif
