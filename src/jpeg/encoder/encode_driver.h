// One driver behind every whole-image entry: context, header, MCU rows, end.
#pragma once

#include <cstdint>

#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {

enum class EncodeStage { Done, Refused, Context, Header, Rows, End };

struct EncodeRequest {
  const VelmZirkRawInfo* raw = nullptr;
  OlkJpegEncDestDesc desc = {};
  OlkJpegEncOptions options = {};
  OlkJpegWriteFn writeFn = nullptr;
  uintptr_t user = 0;
  bool honourStrips = false;  // the raw record's strip fields apply
};

struct EncodeOutcome {
  EncodeStage stage = EncodeStage::Refused;
  // Memory: the block that holds the stream on success; on failure after the context was
  // built the block is freed and this is null. Before that it is the caller's block.
  uint8_t* buffer = nullptr;
  uint32_t length = 0;  // stream length (memory) or bytes handed on
};

EncodeOutcome runEncode(const EncodeRequest& request);

inline constexpr int32_t kMaxFrameHeight = 65535;

}  // namespace yav::enc
