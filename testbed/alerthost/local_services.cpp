#include "local_services.h"

#include <string.h>

#include "file_delivery_sink.h"
#include "serial_line_sink.h"
#include "service_requests.h"

namespace {

// The note of a refusal, its one reply item.
std::string ReplyNote(const SvcMessage& message) {
  if (message.ReplyItemCount() == 0 || message.ReplyItemSize(0) == 0) return std::string();
  const char* note = reinterpret_cast<const char*>(message.ReplyItem(0));
  return std::string(note, strnlen(note, message.ReplyItemSize(0)));
}

// The stand-in services as they are, writing down each request and how they answered it; the
// answer is complete when their OnRequest returns, before the dispatch sends it.
class WatchedSvcMgr : public services::SvcMgrNode {
 public:
  WatchedSvcMgr(ExchangeRecord* record, std::atomic<DWORD>* refused)
      : record_(record), refused_(refused) {}

  int OnRequest(SvcMessage* message) override {
    const int handled = SvcMgrNode::OnRequest(message);
    if (message->ReplyCode() != 0) ++*refused_;
    if (record_ != nullptr)
      record_->Answered(Exchange::SvcMgr, message->ReplyCode(), ReplyNote(*message));
    return handled;
  }

 private:
  ExchangeRecord* record_;
  std::atomic<DWORD>* refused_;
};

class WatchedSerialBase : public services::SerialBaseNode {
 public:
  WatchedSerialBase(services::DeliverySink* sink, ExchangeRecord* record)
      : SerialBaseNode(sink), record_(record) {}

  int OnRequest(SvcMessage* message) override {
    if (record_ != nullptr) record_->Asked(Exchange::SerialBase);
    const DWORD swallowed = Swallowed();
    const int handled = SerialBaseNode::OnRequest(message);
    // A request left without a reply is the node's now: nothing more is read of it.
    if (record_ != nullptr && Swallowed() == swallowed)
      record_->Answered(Exchange::SerialBase, message->ReplyCode(), ReplyNote(*message));
    return handled;
  }

 private:
  ExchangeRecord* record_;
};

}  // namespace

LocalServices::Refusal LocalServices::Start(const ServiceSettings& settings,
                                            const QueueControl& queue, std::string* error) {
  for (const char* name : {SvcMgrName, SerialBaseName})
    if (queue.NodeExists(name) == QueueControl::Presence::Present) {
      *error = std::string("the queue already has a \"") + name +
               "\": alerthost stands in for no service that is there (--queue-services "
               "forwards to it)";
      return Refusal::NameTaken;
    }
  if (settings.connections != nullptr) {
    sink_.reset(new services::SerialLineSink(*settings.connections, settings.deliveries));
  } else if (settings.deliveries != nullptr) {
    sink_.reset(new services::FileDeliverySink(settings.deliveries));
  }
  manager_.reset(new Served<WatchedSvcMgr>(settings.exchanges, &managerRefused_));
  serial_.reset(new Served<WatchedSerialBase>(sink_.get(), settings.exchanges));
  if (!manager_->Registered() || !serial_->Registered()) {
    *error = "cannot register the stand-in services SvcMgr and SerialBase on the queue";
    return Refusal::NotRegistered;
  }
  manager_->RefuseEverything(settings.svcMgrRefuses);
  if (settings.serialBaseFails) serial_->FailEveryRequest(services::SerialOutOfService);
  serial_->SwallowRequests(settings.noReply);
  if (settings.connections != nullptr) {
    services::AddConnections(*settings.connections, serial_.get());
  } else if (!settings.connection.empty()) {
    serial_->AddConnection(settings.connection);
  }
  return Refusal::None;
}
