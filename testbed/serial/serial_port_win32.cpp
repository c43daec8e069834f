// The serial line on Windows: the comm API. The handle is opened for synchronous I/O; the
// comm time-outs bound each WriteFile and ReadFile, and are set for every call so that a write
// never inherits a read's bound or the other way round.
#include <windows.h>

#include "serial_port.h"
#include "win32_device_name.h"

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

BYTE ParityCode(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return EVENPARITY;
    case Parity::Odd:
      return ODDPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

// With 5 data bits a UART sends one and a half stop bits for "2"; the DCB names that case.
BYTE StopBitsCode(const LineSettings& settings) {
  if (settings.stopBits != 2) return ONESTOPBIT;
  return settings.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
}

bool Configure(HANDLE handle, const LineSettings& settings) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return false;
  dcb.BaudRate = settings.speed;
  dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
  dcb.Parity = ParityCode(settings.parity);
  dcb.StopBits = StopBitsCode(settings);
  dcb.fBinary = TRUE;
  dcb.fParity = settings.parity != Parity::None ? TRUE : FALSE;
  dcb.fOutxCtsFlow = settings.flow == FlowControl::RtsCts ? TRUE : FALSE;
  dcb.fRtsControl =
      settings.flow == FlowControl::RtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = settings.flow == FlowControl::XonXoff ? TRUE : FALSE;
  dcb.fInX = dcb.fOutX;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(handle, &dcb)) return false;

  DCB kept = {};
  kept.DCBlength = sizeof kept;
  if (!GetCommState(handle, &kept)) return false;
  if (kept.BaudRate != dcb.BaudRate || kept.ByteSize != dcb.ByteSize || kept.Parity != dcb.Parity ||
      kept.StopBits != dcb.StopBits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

SerialResult SerialPort::Open(const std::string& device, const LineSettings& settings) {
  Close();
  HANDLE handle = CreateFileA(Win32DeviceName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    lastError_ = GetLastError();
    return SerialResult::CannotOpen;
  }
  if (!Configure(handle, settings)) {
    lastError_ = GetLastError();
    CloseHandle(handle);
    return SerialResult::CannotConfigure;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  return SerialResult::Opened;
}

SerialResult SerialPort::Write(const void* data, size_t size, unsigned limitMs, size_t* written) {
  if (written != nullptr) *written = 0;
  if (!IsOpen()) return SerialResult::NotOpen;
  HANDLE handle = AsHandle(handle_);
  // Reads return at once; the whole write has limitMs (a total of 0 would mean no limit at all).
  COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, limitMs == 0 ? 1 : limitMs};
  if (!SetCommTimeouts(handle, &timeouts)) {
    lastError_ = GetLastError();
    return SerialResult::WriteFailed;
  }
  DWORD done = 0;
  if (!WriteFile(handle, data, static_cast<DWORD>(size), &done, nullptr)) {
    lastError_ = GetLastError();
    PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
    if (written != nullptr) *written = done;
    return SerialResult::WriteFailed;
  }
  if (written != nullptr) *written = done;
  if (done < size) {
    lastError_ = ERROR_TIMEOUT;
    PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);  // so that closing does not wait for them
    return SerialResult::WriteTimedOut;
  }
  return SerialResult::Written;
}

SerialResult SerialPort::Read(void* buffer, size_t capacity, unsigned waitMs, size_t* received) {
  *received = 0;
  if (!IsOpen()) return SerialResult::NotOpen;
  HANDLE handle = AsHandle(handle_);
  // MAXDWORD, MAXDWORD, waitMs: return as soon as any byte is there, or after waitMs with none.
  // MAXDWORD, 0, 0: return at once with what is there.
  COMMTIMEOUTS timeouts = {MAXDWORD, waitMs == 0 ? 0 : MAXDWORD, waitMs, 0, 0};
  if (waitMs == MAXDWORD) timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
  if (!SetCommTimeouts(handle, &timeouts)) {
    lastError_ = GetLastError();
    return SerialResult::ReadFailed;
  }
  DWORD count = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(capacity), &count, nullptr)) {
    lastError_ = GetLastError();
    return SerialResult::ReadFailed;
  }
  *received = count;
  return SerialResult::Received;
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  CloseHandle(AsHandle(handle_));
  handle_ = NoHandle;
}

std::string SerialPort::LastErrorText() const {
  char text[256] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, lastError_, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "error " + std::to_string(lastError_);
  return message;
}
