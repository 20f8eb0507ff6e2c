#pragma once

// Test support: readable failures for library results.

#include <velquor/encoding.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <ostream>
#include <type_traits>

namespace velquor {

// Found by argument-dependent lookup through ExchangeError.
template <class T>
void PrintTo(const std::expected<T, ExchangeError>& result, std::ostream* out) {
  if (!result) {
    *out << "Err(" << result.error() << ")";
  } else if constexpr (std::is_void_v<T>) {
    *out << "Ok(())";
  } else {
    *out << "Ok(" << testing::PrintToString(*result) << ")";
  }
}

}  // namespace velquor

/// Asserts that a library result (a variable) holds a value; on failure shows the error.
#define ASSERT_OK(result) ASSERT_TRUE((result).has_value()) << "returned " << (result).error()

/// The error a result holds, for comparison with an expected error.
#define EXPECT_ERROR(result, expected_error)                                                       \
  do {                                                                                             \
    const auto& result_ = (result);                                                                \
    ASSERT_FALSE(result_.has_value()) << "succeeded where it must fail with " << (expected_error); \
    EXPECT_EQ(result_.error(), (expected_error));                                                  \
  } while (false)
