// Decode handles: decoder records that live between native calls, under numbers of the
// handle table. A handle owns its record, the record's stream and the library-owned copy of
// the image bytes (pCallerFile).
#pragma once

#include <jni.h>

#include <cstdint>

#include "yavcoder/yav_decoder.h"

namespace yav::jni {

// What the band natives remember of a handle's iterative decode between calls: the output
// size that set the iteration up, and where a decode into the whole picture writes. Only the
// thread that owns the handle's calls reads or writes it.
struct IterationNote {
  int32_t width = 0, height = 0;  // 0 until a preparation set an iteration up
  const uint8_t* picture = nullptr;
};

// A new handle for the record, or 0 (the record untouched) when the table is full or no
// memory is left.
[[nodiscard]] jint addDecodeHandle(DecInfo* record);

// The live record of a handle; null for 0 and for dead, foreign or wrong-kind numbers.
DecInfo* decodeRecord(jint handle);

// The iteration note of a live handle; null for a dead one.
IterationNote* iterationNote(jint handle);

// Ends a handle's life: takes it out of the table (so that no cancel reaches the record any
// more), ends any iteration, releases the kept decoding state, frees the copy of the image
// bytes and destroys the record. Nothing for a dead handle.
void releaseDecodeHandle(jint handle);

// Takes the handle out of the table and hands its record to the caller, who releases it
// with releaseRecord; null for a dead handle.
DecInfo* takeDecodeHandle(jint handle);

// The same for a record that never got a handle.
void releaseRecord(DecInfo* record);

// Asks a running decode to stop: sets the handle's cancel flag and stores the cancel code
// into the record (and, with children, into each child registered in it). Nothing for a
// dead handle.
void cancelDecode(jint handle, bool children);

// The handle's cancel flag, which a native tests before and after its decode so that a
// cancel that came before the decoder's set-up is not lost; clearCancel starts afresh.
bool decodeCancelled(jint handle);
void clearCancel(jint handle);

}  // namespace yav::jni
