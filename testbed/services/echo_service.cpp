/*
 * Builds a predictable reply in a static function that needs no node, which OnRequest merely calls
 * and counts.
 */
#include "echo_service.h"

#include <utility>

#include "svc_message.h"

EchoServiceNode::EchoServiceNode(const char* nodeName, DWORD replyCode)
    : EchoServiceNode(nodeName, EchoOptions{replyCode, EchoReply::Items, nullptr}) {}

EchoServiceNode::EchoServiceNode(const char* nodeName, EchoOptions options)
    : ServiceNode(nodeName, DispatchMode), options_(std::move(options)) {}

int EchoServiceNode::OnRequest(SvcMessage* message) {
  Answer(*message, options_);
  // Counted once the reply is filled in, so a thread that sees the new count knows the inspect
  // hook has already returned for that request.
  ++requests;
  return 1;
}

void EchoServiceNode::Answer(SvcMessage& request, const EchoOptions& options) {
  if (options.inspect) options.inspect(request);
  if (options.reply == EchoReply::Items) {
    for (DWORD i = 0; i < request.RequestItemCount(); ++i)
      request.AddReplyItem(request.RequestItem(i), request.RequestItemSize(i));
  }
  request.SetReplyCode(options.replyCode);
}
