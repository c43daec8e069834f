/*
 * Answers queries about whether a node name is registered on the queue. OnRequest either applies
 * the refusal switch or asks AnswerNodeQuery, which checks command, item count and name in that
 * order and writes a note for each refusal. The code, and for a refusal the note, then go into the
 * message that was passed in.
 */
#include "svc_mgr_node.h"

#include <string.h>

#include <string>

#include "ipc_entry_points.h"
#include "escaped_text.h"
#include "service_requests.h"

namespace services {

namespace {

// The answer to one request, and the note that goes with a refusal.
DWORD AnswerNodeQuery(const SvcMessage& request, std::string* note) {
  if (request.Command() != NodeQueryCommand) {
    *note = "command " + std::to_string(request.Command()) + " is not " +
            std::to_string(NodeQueryCommand);
    return SvcMgrMalformedRequest;
  }
  if (request.RequestItemCount() != 1) {
    *note = "1 item expected, got " + std::to_string(request.RequestItemCount());
    return SvcMgrMalformedRequest;
  }
  const BYTE* item = request.RequestItem(0);
  const DWORD size = request.RequestItemSize(0);
  // SvcNodeExists gets a bare pointer and no size, so the NUL must lie inside the item: the 6
  // letters of "SvcMgr" alone are refused, 7 bytes with the NUL pass.
  if (size == 0 || memchr(item, 0, size) == nullptr) {
    *note = "the node name has no NUL within its " + std::to_string(size) + " bytes";
    return SvcMgrMalformedRequest;
  }
  const char* name = reinterpret_cast<const char*>(item);
  if (!IpcEntryPoints.SvcNodeExists(name)) {
    *note = "node " + DoubleQuotedText(name, LongestTextShown) + " is not registered";
    return SvcMgrNodeNotRegistered;
  }
  return 0;
}

}  // namespace

const char* SvcMgrReplyName(DWORD code) {
  switch (code) {
    case 0:
      return "node registered";
    case SvcMgrNodeNotRegistered:
      return "node not registered";
    case SvcMgrMalformedRequest:
      return "malformed request";
    case SvcMgrRefusing:
      return "refusing every request";
    default:
      return "unknown code";
  }
}

SvcMgrNode::SvcMgrNode() : ServiceNode(SvcMgrName, DispatchMode) {}

int SvcMgrNode::OnRequest(SvcMessage* message) {
  std::string note;
  DWORD code;
  if (refusing_) {
    note = "refusing every request";
    code = SvcMgrRefusing;
  } else {
    code = AnswerNodeQuery(*message, &note);
  }
  message->SetReplyCode(code);
  // The + 1 sends the NUL as well: "refusing every request" goes out as 23 bytes.
  if (code != 0) message->AddReplyItem(note.c_str(), static_cast<DWORD>(note.size() + 1));
  ++requests_;
  return 1;
}

}  // namespace services
