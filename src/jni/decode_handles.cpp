// Decode handles over the handle table. A table entry holds the record together with the
// natives' note of its iteration.
#include "jni/decode_handles.h"

#include <new>

#include "jni/handle_table.h"
#include "runtime/record_link.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jni {

namespace {

struct HandleEntry {
  DecInfo* record;
  IterationNote note;
};

HandleEntry* entryOf(jint handle) {
  return static_cast<HandleEntry*>(HandleTable::instance().find(handle, HandleKind::Decoder));
}

}  // namespace

jint addDecodeHandle(DecInfo* record) {
  if (!record) return 0;
  void* block = VELMZIRK_OsMalloc(sizeof(HandleEntry));
  if (!block) return 0;
  auto* entry = new (block) HandleEntry{record, {}};
  const jint handle = HandleTable::instance().add(HandleKind::Decoder, entry);
  if (handle == 0) VELMZIRK_OsFree(block);
  return handle;
}

DecInfo* decodeRecord(jint handle) {
  const HandleEntry* entry = entryOf(handle);
  return entry ? entry->record : nullptr;
}

IterationNote* iterationNote(jint handle) {
  HandleEntry* entry = entryOf(handle);
  return entry ? &entry->note : nullptr;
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
  auto* entry =
      static_cast<HandleEntry*>(HandleTable::instance().remove(handle, HandleKind::Decoder));
  if (!entry) return nullptr;
  DecInfo* record = entry->record;
  VELMZIRK_OsFree(entry);
  return record;
}

void releaseDecodeHandle(jint handle) { releaseRecord(takeDecodeHandle(handle)); }

void cancelDecode(jint handle, bool children) {
  // The table's lock keeps the record alive; the record's own lock is the one under which
  // children join and leave it, so no child is reached after it has gone.
  HandleTable::instance().cancel(handle, HandleKind::Decoder, [children](void* object) {
    DecInfo* record = static_cast<HandleEntry*>(object)->record;
    if (children) {
      VELMZIRK_OsThreadMutex_Lock(&record->mutex);
      if (record->childCount > 0)
        for (DecInfo* child : record->pChildren)
          if (child) storeCancel(*child, ZIRK_STATUS_CANCELLED);
      VELMZIRK_OsThreadMutex_Unlock(&record->mutex);
    }
    storeCancel(*record, ZIRK_STATUS_CANCELLED);
  });
}

bool decodeCancelled(jint handle) {
  return HandleTable::instance().cancelRequested(handle, HandleKind::Decoder);
}

void clearCancel(jint handle) { HandleTable::instance().clearCancel(handle, HandleKind::Decoder); }

}  // namespace yav::jni
