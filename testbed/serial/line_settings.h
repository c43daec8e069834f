// The settings of one serial line: speed, character format, flow control, and how long one write
// may take. The words and numbers here are the ones the connections file and serialremote's
// command line use, so both read them through the same functions.
#ifndef KVSERIAL_TESTBED_SERIAL_LINE_SETTINGS_H
#define KVSERIAL_TESTBED_SERIAL_LINE_SETTINGS_H

#include <string>

enum class Parity { None, Even, Odd };
enum class FlowControl { None, RtsCts, XonXoff };

// The longest write time limit a line may have, in milliseconds.
const unsigned MaxWriteLimitMs = 60000;

struct LineSettings {
  unsigned speed = 9600;  // bits per second, one of the standard rates
  unsigned dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  unsigned stopBits = 1;  // 1 or 2 (with 5 data bits, 2 means one and a half, as on a UART)
  FlowControl flow = FlowControl::None;
  unsigned writeLimitMs = 2000;  // 1 to MaxWriteLimitMs: the bound on one whole record's write
};

// The standard rates: 110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200,
// 230400, 460800 and 921600.
bool IsStandardSpeed(unsigned speed);

// Each reader takes the word as written ("9600", "8", "even", "2", "rtscts", "2000"), stores the
// value and returns true, or returns false and sets *reason to a short text naming the problem
// ("parity must be none, even or odd, not 'mark'"), the word quoted as QuotedWord shows it.
// Words are lower case; numbers are read by command_line::ReadNumber (decimal or 0x hex).
bool ReadSpeed(const std::string& word, unsigned* speed, std::string* reason);
bool ReadDataBits(const std::string& word, unsigned* dataBits, std::string* reason);
bool ReadParity(const std::string& word, Parity* parity, std::string* reason);
bool ReadStopBits(const std::string& word, unsigned* stopBits, std::string* reason);
bool ReadFlowControl(const std::string& word, FlowControl* flow, std::string* reason);
bool ReadWriteLimit(const std::string& word, unsigned* writeLimitMs, std::string* reason);

// "110, 300, ... 921600", for a message that refuses a rate.
std::string StandardSpeedList();

// "none", "even", "odd"; "none", "rtscts", "xonxoff".
const char* ParityName(Parity parity);
const char* FlowControlName(FlowControl flow);

// "9600 8 none 1 none 2000 ms", for traces.
std::string DescribeLineSettings(const LineSettings& settings);

#endif  // KVSERIAL_TESTBED_SERIAL_LINE_SETTINGS_H
