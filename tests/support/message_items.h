// The items of either half of a message, each as a string of its bytes (NULs included), so that
// a test or the fuzz target compares a whole list of items at once.
#ifndef KVSERIAL_TESTS_SUPPORT_MESSAGE_ITEMS_H
#define KVSERIAL_TESTS_SUPPORT_MESSAGE_ITEMS_H

#include <string>
#include <vector>

#include "svc_message.h"

namespace message_items {

inline std::vector<std::string> Items(const SvcMessage& message, DWORD count,
                                      const BYTE* (SvcMessage::*item)(DWORD) const,
                                      DWORD (SvcMessage::*size)(DWORD) const) {
  std::vector<std::string> items;
  for (DWORD i = 0; i < count; ++i)
    items.emplace_back(reinterpret_cast<const char*>((message.*item)(i)), (message.*size)(i));
  return items;
}

}  // namespace message_items

inline std::vector<std::string> RequestItems(const SvcMessage& message) {
  return message_items::Items(message, message.RequestItemCount(), &SvcMessage::RequestItem,
                              &SvcMessage::RequestItemSize);
}

inline std::vector<std::string> ReplyItems(const SvcMessage& message) {
  return message_items::Items(message, message.ReplyItemCount(), &SvcMessage::ReplyItem,
                              &SvcMessage::ReplyItemSize);
}

#endif  // KVSERIAL_TESTS_SUPPORT_MESSAGE_ITEMS_H
