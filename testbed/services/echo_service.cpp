#include "echo_service.h"

#include <utility>

#include "svc_message.h"

EchoService::EchoService(const char* nodeName, DWORD replyCode)
    : EchoService(nodeName, EchoOptions{replyCode, EchoReply::Items, nullptr}) {}

EchoService::EchoService(const char* nodeName, EchoOptions options)
    : SvcNode(nodeName, UnusedSecondArgument, DispatchMode, UnusedFourthArgument),
      options_(std::move(options)) {}

// OnRequest reads options_ and requests: no dispatch may run once they are gone.
EchoService::~EchoService() { Unregister(); }

int EchoService::OnRequest(SvcMessage* message) {
  Answer(*message, options_);
  ++requests;
  return 1;
}

void EchoService::Answer(SvcMessage& request, const EchoOptions& options) {
  if (options.inspect) options.inspect(request);
  if (options.reply == EchoReply::Items) {
    for (DWORD i = 0; i < request.RequestItemCount(); ++i)
      request.AddReplyItem(request.RequestItem(i), request.RequestItemSize(i));
  }
  request.SetReplyCode(options.replyCode);
}
