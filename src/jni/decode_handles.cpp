// Decode handles over the handle table.
#include "jni/decode_handles.h"

#include <atomic>

#include "jni/handle_table.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jni {

namespace {

void storeCancel(DecInfo* record) {
  std::atomic_ref<uint32_t>(record->cancel).store(ZIRK_STATUS_CANCELLED);
}

}  // namespace

jint addDecodeHandle(DecInfo* record) {
  return HandleTable::instance().add(HandleKind::Decoder, record);
}

DecInfo* decodeRecord(jint handle) {
  return static_cast<DecInfo*>(HandleTable::instance().find(handle, HandleKind::Decoder));
}

void releaseRecord(DecInfo* record) {
  if (!record) return;
  // Ends an iterative decode under way (or the state that a finished one kept).
  if (record->imageType == ZIRK_IMAGE_JPEG) (void)VELMZIRK_AbortJPEGIter(record);
  VELMZIRK_DestroyJpegInfo(record);
  VELMZIRK_OsFree(record->pCallerFile);
  record->pCallerFile = nullptr;
  VELMZIRK_DestroyDecInfo(record);
}

DecInfo* takeDecodeHandle(jint handle) {
  return static_cast<DecInfo*>(HandleTable::instance().remove(handle, HandleKind::Decoder));
}

void releaseDecodeHandle(jint handle) { releaseRecord(takeDecodeHandle(handle)); }

void cancelDecode(jint handle, bool children) {
  // The table's lock keeps the record alive; the record's own lock is the one under which
  // children join and leave it, so no child is reached after it has gone.
  HandleTable::instance().cancel(handle, HandleKind::Decoder, [children](void* object) {
    auto* record = static_cast<DecInfo*>(object);
    if (children) {
      VELMZIRK_OsThreadMutex_Lock(&record->mutex);
      if (record->childCount > 0)
        for (DecInfo* child : record->pChildren)
          if (child) storeCancel(child);
      VELMZIRK_OsThreadMutex_Unlock(&record->mutex);
    }
    storeCancel(record);
  });
}

bool decodeCancelled(jint handle) {
  return HandleTable::instance().cancelRequested(handle, HandleKind::Decoder);
}

void clearCancel(jint handle) { HandleTable::instance().clearCancel(handle, HandleKind::Decoder); }

}  // namespace yav::jni
