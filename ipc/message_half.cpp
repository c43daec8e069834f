#include "message_half.h"

#include <string.h>

#include <new>

#include "block_view.h"

bool MessageHalf::Grow(DWORD room) {
  DWORD* sizes = new (std::nothrow) DWORD[room];
  BYTE** buffers = new (std::nothrow) BYTE*[room];
  if (sizes == nullptr || buffers == nullptr) {
    delete[] sizes;
    delete[] buffers;
    return false;
  }
  memcpy(sizes, sizes_, count_ * sizeof *sizes);
  memcpy(buffers, buffers_, count_ * sizeof *buffers);
  ReleaseArrays();
  sizes_ = sizes;
  buffers_ = buffers;
  return true;
}

int MessageHalf::Load(const BlockView& view) {
  ReleaseItems();
  const DWORD n = view.ItemCount();
  // Arrays of the room that n appends would grow them to, made once instead of at every
  // InitialItemRoom-th item. Below that the arrays that every whole half has suffice.
  if (!Incomplete() && RoomFor(n) != InitialItemRoom && !NewArrays(RoomFor(n))) {
    MarkIncomplete();
  }
  if (!Incomplete()) {
    BlockItems items = view.Items();
    BlockItem item;
    while (items.Next(&item)) {
      BYTE* copy = CopyBytes(item.bytes, item.size);
      if (copy == nullptr) {
        MarkIncomplete();
        break;
      }
      buffers_[count_] = copy;
      sizes_[count_] = item.size;
      ++count_;
    }
  }
  if (Incomplete()) {
    // Part of a block's items is not what the block said: keep none of them.
    ReleaseItems();
    return 0;
  }
  return 1;
}
