// The sample positions of every resampler that walks one axis of S source samples onto D
// destination samples: destination index k takes source index floor((offset + k S) / D),
// produced in order with additions only.
#pragma once

#include <cstdint>

namespace yav {

class TapStepper {
 public:
  // Starts at destination index first. S, D > 0 and 0 <= offset < S.
  TapStepper(int64_t S, int64_t D, int64_t offset, int64_t first = 0)
      : quotient_((offset + first * S) / D),
        remainder_((offset + first * S) % D),
        stepQuotient_(S / D),
        stepRemainder_(S % D),
        d_(D) {}

  // The source index of the current destination index; then moves to the next one.
  int64_t next() {
    const int64_t index = quotient_;
    quotient_ += stepQuotient_;
    remainder_ += stepRemainder_;
    if (remainder_ >= d_) {
      remainder_ -= d_;
      ++quotient_;
    }
    return index;
  }

 private:
  int64_t quotient_;
  int64_t remainder_;  // 0 <= remainder_ < d_
  int64_t stepQuotient_;
  int64_t stepRemainder_;
  int64_t d_;
};

// The tap offsets of an axis of S source samples.
constexpr int64_t firstQuarter(int64_t S) { return S >> 2; }
constexpr int64_t lastQuarter(int64_t S) { return (3 * S) >> 2; }
// The enlarging four-sample scaler takes three times the first quarter instead, which
// differs from lastQuarter when S mod 4 is 2 or 3.
constexpr int64_t lastQuarterEnlarging(int64_t S) { return 3 * (S >> 2); }
constexpr int64_t centre(int64_t S) { return S >> 1; }

}  // namespace yav
