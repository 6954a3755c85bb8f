// The upsampling methods through their doors: the replicating methods against the integral
// method and against replication written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg_test_util.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// The replicating methods agree with the general integral method at the same factors, and
// with replication written out.
TEST(UpsampleMethods, HalvingMethodsEqualTheIntegralMethodAndReplication) {
  constexpr uint32_t kWidth = 13, kIn = 7;  // 13 columns from 7 samples
  DoorState door(kWidth, 2, 2);
  ZIRKJ_ComponentInfo comp{};
  comp.index = 1;
  comp.scaledWidth = kIn;
  const std::vector<uint8_t> in0 = randomBytes(kIn, 1), in1 = randomBytes(kIn, 2);
  uint8_t* inRows[2] = {const_cast<uint8_t*>(in0.data()), const_cast<uint8_t*>(in1.data())};
  for (const bool twoDown : {false, true}) {
    door.state.maxVSampFactor = 2;
    std::vector<uint8_t> a(2 * 14), b(2 * 14);
    uint8_t* aRows[2] = {a.data(), a.data() + 14};
    uint8_t* bRows[2] = {b.data(), b.data() + 14};
    uint8_t** aSlot = aRows;
    uint8_t** bSlot = bRows;
    door.state.pUpsampler->hExpand[1] = 2;
    door.state.pUpsampler->vExpand[1] = twoDown ? 2 : 1;
    if (twoDown)
      ZIRKJ_DoH2V2Upsample(&door.state, &comp, inRows, &aSlot);
    else
      ZIRKJ_DoH2V1Upsample(&door.state, &comp, inRows, &aSlot);
    ZIRKJ_DoIntegralUpsample(&door.state, &comp, inRows, &bSlot);
    for (uint32_t r = 0; r < 2; ++r) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t want = inRows[twoDown ? 0 : r][x / 2];
        EXPECT_EQ(aRows[r][x], want) << r << "," << x;
        EXPECT_EQ(bRows[r][x], want) << r << "," << x;
      }
    }
  }
  uint8_t** slot = nullptr;
  ZIRKJ_DoFullsizeUpsample(&door.state, &comp, inRows, &slot);
  EXPECT_EQ(slot, inRows);
}

TEST(UpsampleMethods, IntegralMethodRepeatsByItsFactors) {
  DoorState door(10, 4, 3);  // hExpand 4, vExpand 3
  ZIRKJ_ComponentInfo comp{};
  comp.index = 2;
  door.state.pUpsampler->hExpand[2] = 4;
  door.state.pUpsampler->vExpand[2] = 3;
  const std::vector<uint8_t> in = randomBytes(3, 5);
  uint8_t* inRows[1] = {const_cast<uint8_t*>(in.data())};
  // 10 columns of factor 4 write up to 12 samples per row.
  std::vector<uint8_t> out(3 * 12);
  uint8_t* outRows[3] = {out.data(), out.data() + 12, out.data() + 24};
  uint8_t** slot = outRows;
  ZIRKJ_DoIntegralUpsample(&door.state, &comp, inRows, &slot);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(outRows[r][x], in[x / 4]) << r << "," << x;
}

}  // namespace
}  // namespace yav::test
