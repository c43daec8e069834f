#include "line_settings.h"

#include "connection_name.h"
#include "number_word.h"

namespace {

const unsigned StandardSpeeds[] = {110,   300,   600,   1200,   2400,   4800,   9600,
                                   19200, 38400, 57600, 115200, 230400, 460800, 921600};

// The word comes from a file or a command line: it is quoted, escaped and cut, never echoed.
bool Refuse(std::string* reason, const char* what, const std::string& word) {
  *reason = std::string(what) + " " + QuotedWord(word);
  return false;
}

}  // namespace

using command_line::ReadNumber;

std::string StandardSpeedList() {
  std::string list;
  for (unsigned standard : StandardSpeeds) {
    if (!list.empty()) list += ", ";
    list += std::to_string(standard);
  }
  return list;
}

bool IsStandardSpeed(unsigned speed) {
  for (unsigned standard : StandardSpeeds) {
    if (speed == standard) return true;
  }
  return false;
}

bool ReadSpeed(const std::string& word, unsigned* speed, std::string* reason) {
  unsigned value = 0;
  if (!ReadNumber(word, &value) || !IsStandardSpeed(value)) {
    Refuse(reason, "speed is not a standard rate:", word);
    *reason += " (the rates: " + StandardSpeedList() + ")";
    return false;
  }
  *speed = value;
  return true;
}

bool ReadDataBits(const std::string& word, unsigned* dataBits, std::string* reason) {
  unsigned value = 0;
  if (!ReadNumber(word, &value) || value < 5 || value > 8) {
    return Refuse(reason, "data bits must be 5 to 8, not", word);
  }
  *dataBits = value;
  return true;
}

bool ReadParity(const std::string& word, Parity* parity, std::string* reason) {
  if (word == "none") {
    *parity = Parity::None;
  } else if (word == "even") {
    *parity = Parity::Even;
  } else if (word == "odd") {
    *parity = Parity::Odd;
  } else {
    return Refuse(reason, "parity must be none, even or odd, not", word);
  }
  return true;
}

bool ReadStopBits(const std::string& word, unsigned* stopBits, std::string* reason) {
  if (word == "1") {
    *stopBits = 1;
  } else if (word == "2") {
    *stopBits = 2;
  } else {
    return Refuse(reason, "stop bits must be 1 or 2, not", word);
  }
  return true;
}

bool ReadFlowControl(const std::string& word, FlowControl* flow, std::string* reason) {
  if (word == "none") {
    *flow = FlowControl::None;
  } else if (word == "rtscts") {
    *flow = FlowControl::RtsCts;
  } else if (word == "xonxoff") {
    *flow = FlowControl::XonXoff;
  } else {
    return Refuse(reason, "flow control must be none, rtscts or xonxoff, not", word);
  }
  return true;
}

bool ReadWriteLimit(const std::string& word, unsigned* writeLimitMs, std::string* reason) {
  unsigned value = 0;
  if (!ReadNumber(word, &value) || value < 1 || value > MaxWriteLimitMs) {
    const std::string what =
        "write limit must be 1 to " + std::to_string(MaxWriteLimitMs) + " ms, not";
    return Refuse(reason, what.c_str(), word);
  }
  *writeLimitMs = value;
  return true;
}

const char* ParityName(Parity parity) {
  switch (parity) {
    case Parity::None:
      return "none";
    case Parity::Even:
      return "even";
    case Parity::Odd:
      return "odd";
  }
  return "?";
}

const char* FlowControlName(FlowControl flow) {
  switch (flow) {
    case FlowControl::None:
      return "none";
    case FlowControl::RtsCts:
      return "rtscts";
    case FlowControl::XonXoff:
      return "xonxoff";
  }
  return "?";
}

std::string DescribeLineSettings(const LineSettings& settings) {
  return std::to_string(settings.speed) + " " + std::to_string(settings.dataBits) + " " +
         ParityName(settings.parity) + " " + std::to_string(settings.stopBits) + " " +
         FlowControlName(settings.flow) + " " + std::to_string(settings.writeLimitMs) + " ms";
}
