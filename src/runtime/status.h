// The status of every internal step. It cannot be ignored, and becomes 1 or 0 (or a
// decoder stage code) only at the exported door.
#pragma once

#include <cstdint>

namespace yav {

enum class [[nodiscard]] Status : uint8_t{
    Ok,
    InvalidArgument,  // the caller passed something that cannot be served
    Truncated,        // the input ended before the data it announced
    Corrupt,          // the input contradicts its own format
    Unsupported,      // valid input of a kind this library does not decode
    OutOfMemory,
    IoError,
    Cancelled,  // the caller's cancel word was set
    Stopped,    // the caller's check hook answered 0: a failure, not a cancel
};

constexpr bool ok(Status s) { return s == Status::Ok; }

// The public convention: 1 for success, 0 for failure.
constexpr int toPublic(Status s) { return ok(s) ? 1 : 0; }

}  // namespace yav

// Returns from the enclosing function when a step fails.
#define YAV_TRY(expr)                                    \
  do {                                                   \
    const ::yav::Status yavTryStatus_ = (expr);          \
    if (!::yav::ok(yavTryStatus_)) return yavTryStatus_; \
  } while (0)
