// The connections file: which serial device and line settings each connection name stands for.
//
// A text file of lines. Blank lines and lines whose first non-blank character is '#' are
// ignored, and a word that starts with '#' begins a comment to the end of its line. Every other
// line names one connection in eight words separated by spaces or tabs:
//
//   # name     device        speed  bits parity stop flow  write-ms
//   COM-Pager  /dev/ttyUSB0  9600   8    none   1    none  2000
//   Pager2     COM3          19200  7    even   2    rtscts 500
//
//   name      a connection name (IsSafeConnectionName), each at most once in the file
//   device    the device to open, as the platform names it (/dev/ttyUSB0, COM3); no spaces
//   speed     a standard rate (IsStandardSpeed)
//   bits      data bits, 5 to 8
//   parity    none, even or odd
//   stop      stop bits, 1 or 2
//   flow      none, rtscts or xonxoff
//   write-ms  how long the write of one record may take, 1 to 60000 ms
//
// Lines may end in CR LF. A file with any bad line is refused whole: a table is only ever made
// from a file that is right in every line, so a typing error never leaves some connections
// working and others silently missing.
#ifndef KVSERIAL_TESTBED_SERIAL_CONNECTION_TABLE_H
#define KVSERIAL_TESTBED_SERIAL_CONNECTION_TABLE_H

#include <string>
#include <vector>

#include "line_settings.h"

// The largest connections file that is read; a larger one is refused whole without being read to
// its end, and a path that names no regular file (a FIFO, /dev/zero, a folder) is not read at all.
const size_t MaxConnectionsFileSize = 1u << 20;

struct Connection {
  std::string name;
  std::string device;
  LineSettings settings;
  unsigned line = 0;  // where the file names it
};

// The most bad lines that are reported one by one; the rest are counted in one more error.
const size_t MostBadLinesReported = 10;

struct ConnectionFileError {
  // 1 for the first line; 0 for the file as a whole (cannot be read, too large, the count of the
  // bad lines not reported one by one)
  unsigned line;
  std::string reason;  // "unknown parity 'mark'", "connection 'X' is already named on line 2"
};

class ConnectionTable {
 public:
  // Reads the whole text. On success the table holds every connection it names and errors is
  // left empty; otherwise the table is empty and errors holds one entry per bad line, in order,
  // for the first MostBadLinesReported of them, then one on line 0 that counts the rest.
  bool Parse(const std::string& text, std::vector<ConnectionFileError>* errors);
  // Parse on the contents of a file; a path that names no regular file, a file that cannot be
  // read (with the system's reason) or that is larger than MaxConnectionsFileSize is one error
  // on line 0 (outside_file.h).
  bool Load(const std::string& path, std::vector<ConnectionFileError>* errors);

  // The connection of exactly that name, or null; a name that is not IsSafeConnectionName
  // selects nothing.
  const Connection* Find(const std::string& name) const;

  const std::vector<Connection>& connections() const { return connections_; }

 private:
  std::vector<Connection> connections_;
};

// "'connections.txt':3: unknown parity 'mark'", or "'connections.txt': is a directory" for line
// 0: the path quoted and cut as every path the testbed shows (QuotedPath).
std::string FormatConnectionFileError(const std::string& source, const ConnectionFileError& error);

#endif  // KVSERIAL_TESTBED_SERIAL_CONNECTION_TABLE_H
