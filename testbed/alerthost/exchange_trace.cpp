/*
 * Listens to the queue through a trace sink and turns its events into two things: a readable line
 * for each block on stream_, and entries in an ExchangeRecord that ExplainFailure can read later.
 * Either target may be null. The constructor registers the object with the queue and the
 * destructor takes it off. Sink hands each event to Record first and then prints what
 * DescribeExchangeBlock makes of the block. Both verify the block themselves, so a malformed one
 * is printed as such but never recorded.
 */
#include "exchange_trace.h"

#include <string.h>

#include "alert_record.h"
#include "block_kind_name.h"
#include "block_view.h"
#include "connection_record.h"
#include "escaped_text.h"
#include "serial_base_node.h"
#include "service_requests.h"
#include "svc_mgr_node.h"

namespace {

// The width comes from digits and pads with zeros: Hex(5, 4) gives 0x0005. A larger value is not
// cut.
std::string Hex(DWORD value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "0x%0*lx", digits, static_cast<unsigned long>(value));
  return text;
}

// What the replying service calls its code.
std::string ReplyCodeName(const char* sender, DWORD code) {
  if (strcmp(sender, SvcMgrName) == 0)
    return std::string(" (") + services::SvcMgrReplyName(code) + ")";
  if (strcmp(sender, SerialBaseName) == 0)
    return std::string(" (") + services::SerialBaseReplyName(code) + ")";
  return std::string();
}

// A text item (its only NUL at its end) in quotes, anything else by its size.
std::string AnyItem(const BlockItem& item) {
  // The size test comes first because size - 1 would wrap for an empty item. memchr finds the
  // first NUL, so "abc" with its NUL, size 4, matches at offset 3, while a NUL further forward
  // makes the item count as bytes.
  if (item.size > 0 && memchr(item.bytes, 0, item.size) == item.bytes + item.size - 1)
    return DoubleQuotedText(std::string(reinterpret_cast<const char*>(item.bytes), item.size - 1),
                            LongestTextShown);
  return std::to_string(item.size) + " bytes";
}

std::string ConnectionItem(const BlockItem& item) {
  // The exact size is required before the copy below, which would otherwise read past a shorter
  // item. strnlen then bounds the name, which may fill its field without a NUL.
  if (item.size != sizeof(ConnectionRecord)) return "connection record of " + AnyItem(item);
  ConnectionRecord record;
  memcpy(&record, item.bytes, sizeof record);
  const size_t length = strnlen(record.connectionName, sizeof record.connectionName);
  return "connection " +
         DoubleQuotedText(std::string(record.connectionName, length), LongestTextShown) +
         (record.leadWord == ConnectionLeadWord ? ""
                                                : " lead word " + std::to_string(record.leadWord));
}

std::string AlertItem(const BlockItem& item) {
  // Only the head is copied, so the item may be longer than AlertRecord. The real size is added
  // when the record's own length disagrees with it.
  if (item.size < sizeof(AlertRecord)) return "alert of " + AnyItem(item);
  AlertRecord head;
  memcpy(&head, item.bytes, sizeof head);
  std::string text = "alert length " + std::to_string(head.length);
  if (head.length != item.size) text += " in " + std::to_string(item.size) + " bytes";
  return text + " flags " + Hex(head.flags, 4);
}

std::string RouteItem(const BlockItem& item) {
  return item.size == 0 ? std::string("route (empty)") : "route " + AnyItem(item);
}

std::string Items(const BlockView& view) {
  BlockItems items = view.Items();
  BlockItem item;
  std::string text;
  // Items get their names by position only when kind, command and item count all fit a forwarding
  // request; any other block shows plain notes or items.
  const bool forwarding = view.Kind() == KindRequest && view.Code() == ForwardAlertCommand &&
                          view.ItemCount() == ForwardAlertItems;
  for (DWORD index = 0; items.Next(&item); ++index) {
    text += index == 0 ? ": " : ", ";
    if (!forwarding) {
      text += (view.Kind() == KindReply ? "note " : "item ") + AnyItem(item);
    } else if (index == ConnectionRecordItem) {
      text += ConnectionItem(item);
    } else if (index == AlertRecordItem) {
      text += AlertItem(item);
    } else {
      text += RouteItem(item);
    }
  }
  return text;
}

}  // namespace

std::string DescribeExchangeBlock(const void* block) {
  BlockView view;
  // The view is used only after VerifyBlock has accepted the block; a null block never reaches it.
  if (block == nullptr || !VerifyBlock(block, &view)) return "malformed block";
  const std::string sender = EscapedText(view.SenderName(), LongestTextShown, "\\");
  const std::string receiver = EscapedText(view.ReceiverName(), LongestTextShown, "\\");
  std::string line = sender + " -> " + receiver + " " + wkvipc::BlockKindName(view.Kind());
  if (view.Kind() == KindRequest) {
    line += " code " + std::to_string(view.Code());
  } else if (view.Kind() == KindReply) {
    // The raw sender name is passed, not the escaped one, because it is compared with the service
    // names.
    line += " code " + Hex(view.Code(), 8) + ReplyCodeName(view.SenderName(), view.Code());
  }
  line += " seq " + std::to_string(view.Sequence());
  return line + Items(view);
}

ExchangeTrace::ExchangeTrace(FILE* stream, const QueueControl& queue, ExchangeRecord* record)
    : stream_(stream), queue_(queue), record_(record) {
  // The queue now holds this object's address, so the object must not move while it is registered.
  queue_.SetTraceSink(Sink, this);
}

// Without this the queue would go on calling Sink with the address of a destroyed object.
ExchangeTrace::~ExchangeTrace() { queue_.SetTraceSink(nullptr, nullptr); }

void IPCAPI ExchangeTrace::Sink(void* context, const char* event, const void* block) {
  ExchangeTrace& trace = *static_cast<ExchangeTrace*>(context);
  // Enqueue events are dropped before anything else, so they are neither recorded, counted nor
  // printed.
  if (strcmp(event, "enqueue") == 0) return;
  // Comes before the stream test so that the record is filled even when nothing is printed;
  // events_ counts printed lines only.
  if (trace.record_ != nullptr) trace.Record(event, block);
  if (trace.stream_ == nullptr) return;
  ++trace.events_;
  // The line is built whole and written with one call, then flushed so that it shows at once.
  const std::string line =
      std::string("queue ") + event + " " + DescribeExchangeBlock(block) + "\n";
  fputs(line.c_str(), trace.stream_);
  fflush(trace.stream_);
}

void ExchangeTrace::Record(const char* event, const void* block) {
  BlockView view;
  if (block == nullptr || !VerifyBlock(block, &view)) return;
  const bool request = view.Kind() == KindRequest;
  // A request goes to the service; its reply comes from it.
  const char* service = request ? view.ReceiverName() : view.SenderName();
  Exchange exchange;
  if (strcmp(service, SvcMgrName) == 0) {
    exchange = Exchange::SvcMgr;
  } else if (strcmp(service, SerialBaseName) == 0) {
    exchange = Exchange::SerialBase;
  } else {
    // Traffic of any other node says nothing about the two exchanges.
    return;
  }
  if (request) {
    if (strcmp(event, "deliver") == 0) record_->Asked(exchange);
    if (strcmp(event, "unknown-receiver") == 0) record_->NoService(exchange);
    if (strcmp(event, "refuse") == 0) record_->Refused(exchange);
    return;
  }
  // A reply counts once it is delivered; one that is merely refused or has no receiver leaves the
  // exchange unanswered.
  if (view.Kind() != KindReply || strcmp(event, "deliver") != 0) return;
  std::string note;
  BlockItems items = view.Items();
  BlockItem item;
  // The note ends at its first NUL or at the item's size, whichever comes first; a reply without
  // items leaves it empty.
  if (items.Next(&item))
    note.assign(reinterpret_cast<const char*>(item.bytes),
                strnlen(reinterpret_cast<const char*>(item.bytes), item.size));
  record_->Answered(exchange, view.Code(), note);
}
