// The outcome of every serial operation and of one alert delivery: a plain code, never an
// exception. SerialResultName gives the word a trace prints for it.
#ifndef KVSERIAL_TESTBED_SERIAL_SERIAL_RESULT_H
#define KVSERIAL_TESTBED_SERIAL_SERIAL_RESULT_H

enum class SerialResult {
  Opened,             // the device is open and its line settings are in force
  Written,            // every byte of a write went out within its time limit
  Received,           // a read ended normally (it may have found no byte within its wait)
  Delivered,          // one framed alert record went out whole on its connection
  UnknownConnection,  // the name selects no connection (unknown, or not an allowed name)
  AlertRejected,      // the alert or its route cannot be framed; nothing was opened
  CannotOpen,         // the device could not be opened
  CannotConfigure,    // the device is open but is no serial line or refused the settings
  WriteFailed,        // the device reported an error while writing
  WriteTimedOut,      // the write time limit passed before every byte went out
  ReadFailed,         // the device reported an error or was closed at the other end
  NotOpen,            // a write or read on a port that is not open
};

// "opened", "unknown connection", "write timed out", ...
const char* SerialResultName(SerialResult result);

#endif  // KVSERIAL_TESTBED_SERIAL_SERIAL_RESULT_H
