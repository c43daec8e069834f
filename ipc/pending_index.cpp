#include "pending_index.h"

#include <string.h>

#include <new>

#include "svc_message.h"

namespace {

// Enough for a node that forwards one alert and goes; the array doubles from there.
const DWORD FirstRoom = 4;

}  // namespace

PendingIndex::PendingIndex() : slots_(nullptr), used_(0), room_(0), gaps_(0) {}

PendingIndex::~PendingIndex() { delete[] slots_; }

bool PendingIndex::Add(PendingRequest* entry) {
  if (used_ == room_) {
    if (gaps_ != 0 && gaps_ >= used_ / 2) {
      Compact();
    } else {
      const DWORD room = room_ == 0 ? FirstRoom : room_ * 2;
      if (room < room_) return false;  // no larger array can be counted
      Slot* slots = new (std::nothrow) Slot[room];
      if (slots == nullptr) return false;
      if (used_ != 0) memcpy(slots, slots_, used_ * sizeof *slots);
      delete[] slots_;
      slots_ = slots;
      room_ = room;
    }
  }
  entry->indexSlot = used_;
  slots_[used_].message = entry->message;
  slots_[used_].entry = entry;
  ++used_;
  return true;
}

void PendingIndex::Remove(PendingRequest* entry) {
  if (!Indexed(entry)) return;
  slots_[entry->indexSlot].entry = nullptr;
  entry->indexSlot = NotIndexed;
  ++gaps_;
  RestartIfEmpty();
}

void PendingIndex::RestartIfEmpty() {
  if (gaps_ != used_) return;
  used_ = 0;  // all gaps: start again from the front
  gaps_ = 0;
}

void PendingIndex::Compact() {
  DWORD kept = 0;
  for (DWORD i = 0; i < used_; ++i) {
    if (slots_[i].entry == nullptr) continue;
    if (kept != i) {
      slots_[kept] = slots_[i];
      slots_[kept].entry->indexSlot = kept;
    }
    ++kept;
  }
  used_ = kept;
  gaps_ = 0;
}

DWORD PendingIndex::CountDown(DWORD elapsed) {
  DWORD ranOut = 0;
  for (DWORD i = used_; i-- > 0;) {
    Slot& slot = slots_[i];
    if (slot.entry == nullptr) continue;
    DWORD& timeout = slot.message->timeout;  // the message's time-out is its remaining time
    if (elapsed <= timeout) {
      timeout -= elapsed;
      continue;
    }
    slot.entry->indexSlot = NotIndexed;
    slot.entry = nullptr;
    ++gaps_;
    ++ranOut;
  }
  RestartIfEmpty();
  return ranOut;
}
