/*
 * Keeps what is known of the two exchanges of one forwarding and turns it into a reason when the
 * forwarding fails. The order is Begin, then the reporting calls as events come in, then
 * ExplainFailure, which reads each exchange through Of. Writers and readers share answers_,
 * indexed by the Exchange value, and every access holds lock_. ReplyCodeName and the two tables
 * supply the names that go into the finished FailureReason.
 */
#include "exchange_record.h"

#include <stdio.h>

#include "escaped_text.h"
#include "reply_codes.h"
#include "serial_base_node.h"
#include "service_requests.h"
#include "svc_mgr_node.h"

namespace {

// Bounds the note only inside FailureReason::what; FailureReason::note keeps the full text.
const size_t LongestNoteShown = 200;

struct CodeName {
  DWORD code;
  const char* name;
};

const CodeName SvcMgrCodes[] = {
    {services::SvcMgrNodeNotRegistered, "SvcMgrNodeNotRegistered"},
    {services::SvcMgrMalformedRequest, "SvcMgrMalformedRequest"},
    {services::SvcMgrRefusing, "SvcMgrRefusing"},
};

const CodeName SerialBaseCodes[] = {
    {services::SerialUnknownConnection, "SerialUnknownConnection"},
    {services::SerialWrongCommand, "SerialWrongCommand"},
    {services::SerialWrongItemCount, "SerialWrongItemCount"},
    {services::SerialBadConnectionRecord, "SerialBadConnectionRecord"},
    {services::SerialBadLeadWord, "SerialBadLeadWord"},
    {services::SerialUnterminatedConnectionName, "SerialUnterminatedConnectionName"},
    {services::SerialAlertTooShort, "SerialAlertTooShort"},
    {services::SerialAlertLengthMismatch, "SerialAlertLengthMismatch"},
    {services::SerialBadRoute, "SerialBadRoute"},
    {services::SerialDeliveryFailed, "SerialDeliveryFailed"},
    {services::SerialOutOfService, "SerialOutOfService"},
};

// Ten characters and the NUL fit the 16 bytes, since a DWORD has at most eight hex digits.
std::string Hex(DWORD code) {
  char text[16];
  snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
  return text;
}

// "0x01010003 SvcMgrRefusing", or the bare code when it has no name here.
std::string CodeWithName(DWORD code, const std::string& name) {
  return name.empty() ? Hex(code) : Hex(code) + " " + name;
}

// Joins the parts into one line: a SvcMgr refusal with the note "busy" and how = "answered" gives:
// SvcMgr answered: 0x01010003 SvcMgrRefusing: "busy". An empty note leaves off the last part.
FailureReason Reason(Exchange exchange, DWORD code, const std::string& note,
                     const std::string& how) {
  FailureReason reason;
  reason.exchange = ExchangeName(exchange);
  reason.code = code;
  reason.codeName = ReplyCodeName(exchange, code);
  reason.note = note;
  reason.what = reason.exchange + " " + how + ": " + CodeWithName(code, reason.codeName);
  if (!note.empty()) reason.what += ": " + DoubleQuotedText(note, LongestNoteShown);
  return reason;
}

}  // namespace

const char* ExchangeName(Exchange exchange) {
  return exchange == Exchange::SvcMgr ? SvcMgrName : SerialBaseName;
}

// The two IPC client codes are tested first because they can end either exchange; after that only
// the table of the given service is searched, so a SerialBase code asked for under SvcMgr gives
// "".
std::string ReplyCodeName(Exchange exchange, DWORD code) {
  if (code == ReplySendFailed) return "ReplySendFailed";
  if (code == ReplyTimedOut) return "ReplyTimedOut";
  if (exchange == Exchange::SvcMgr) {
    for (const CodeName& known : SvcMgrCodes)
      if (known.code == code) return known.name;
  } else {
    for (const CodeName& known : SerialBaseCodes)
      if (known.code == code) return known.name;
  }
  return std::string();
}

// Both entries are reset under one lock, so a reader never finds one cleared and the other left
// from the last forwarding.
void ExchangeRecord::Begin() {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[0] = ExchangeAnswer();
  answers_[1] = ExchangeAnswer();
}

void ExchangeRecord::Asked(Exchange exchange) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[static_cast<int>(exchange)].asked = true;
}

// Sets asked as well, since ExplainFailure tests asked first and would otherwise report that no
// request was made.
void ExchangeRecord::Refused(Exchange exchange) {
  std::lock_guard<std::mutex> hold(lock_);
  ExchangeAnswer& answer = answers_[static_cast<int>(exchange)];
  answer.asked = true;
  answer.refused = true;
}

void ExchangeRecord::NoService(Exchange exchange) {
  std::lock_guard<std::mutex> hold(lock_);
  ExchangeAnswer& answer = answers_[static_cast<int>(exchange)];
  answer.asked = true;
  answer.noService = true;
}

// Also sets asked, so a reply counts even when its request was not reported. A second answer
// replaces the code and note of the first.
void ExchangeRecord::Answered(Exchange exchange, DWORD code, const std::string& note) {
  std::lock_guard<std::mutex> hold(lock_);
  ExchangeAnswer& answer = answers_[static_cast<int>(exchange)];
  answer.asked = true;
  answer.answered = true;
  answer.code = code;
  answer.note = note;
}

// Returns a copy made under the lock, because the delivery thread may change the note string while
// the caller reads it.
ExchangeAnswer ExchangeRecord::Of(Exchange exchange) const {
  std::lock_guard<std::mutex> hold(lock_);
  return answers_[static_cast<int>(exchange)];
}

FailureReason ExplainFailure(const ExchangeRecord& record, bool seen) {
  // exchange stays empty and code 0 here, so Key() gives "/0" and such failures count as one
  // reason.
  if (!seen) {
    FailureReason unseen;
    unseen.what = "AlertHandler0 returned 0, and no queue trace shows which exchange failed";
    return unseen;
  }
  // The module asks SvcMgr first and SerialBase only once SvcMgr said yes: the first exchange
  // that did not end well is the one that failed.
  for (const Exchange exchange : {Exchange::SvcMgr, Exchange::SerialBase}) {
    // One copy serves all the tests below, so they judge the same moment. Their order matters:
    // refused and noService also have asked set and answered unset, so they must be tested before
    // the time-out case.
    const ExchangeAnswer answer = record.Of(exchange);
    const std::string name = ExchangeName(exchange);
    if (!answer.asked)
      return Reason(exchange, ReplySendFailed, std::string(),
                    "was never asked (no request reached it)");
    if (answer.refused)
      return Reason(exchange, ReplySendFailed, std::string(),
                    "was not reached (the queue refused the request)");
    if (answer.noService)
      return Reason(exchange, ReplyTimedOut, std::string(),
                    "gave no reply (the queue has no \"" + name + "\")");
    if (!answer.answered)
      return Reason(exchange, ReplyTimedOut, std::string(),
                    "gave no reply before the module's time-out");
    // Code 0 is a yes, so the loop goes on to the next exchange; any other code ends the search
    // here.
    if (answer.code != 0) return Reason(exchange, answer.code, answer.note, "answered");
  }
  FailureReason none;
  none.what = "AlertHandler0 returned 0 although SvcMgr and SerialBase both answered 0";
  return none;
}
