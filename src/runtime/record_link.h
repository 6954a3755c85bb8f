// The decoder record as every decoder kind meets it: the state linked to it with its kind, and
// the cancel word that other threads write.
#pragma once

#include <cstdint>

#include "yavcoder/yav_decoder.h"

namespace yav {

// Links a decode kind's state to the record with its kind, or unlinks it (null).
inline void setDecodeState(DecInfo& record, uint32_t kind, void* state) {
  record.pDecodeState = state;
  record.decodeStateKind = state != nullptr ? kind : uint32_t{ZIRK_DECODE_STATE_NONE};
}

// The linked state when it is of the given kind, else null: no caller can take one kind
// of state for another.
inline void* decodeStateAs(const DecInfo& record, uint32_t kind) {
  return record.decodeStateKind == kind ? record.pDecodeState : nullptr;
}

// The cancel poll of every decode loop: whether the cancel word `word` (a record's, or null for
// none) asks the decode to stop. Relaxed, as is the store: the word carries no data with it,
// since a decode that sees it set only stops and reads nothing the cancelling thread wrote,
// and a poll that runs just before the store sees it at the loop's next poll.
inline bool cancelRequested(const uint32_t* word) {
  return word != nullptr && __atomic_load_n(word, __ATOMIC_RELAXED) != 0;
}

inline bool cancelRequested(const DecInfo& record) { return cancelRequested(&record.cancel); }

inline void storeCancel(DecInfo& record, uint32_t value) {
  __atomic_store_n(&record.cancel, value, __ATOMIC_RELAXED);
}

}  // namespace yav
