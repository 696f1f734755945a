#pragma once

#include <cstddef>
#include <string>

// The current error (the last log statement the calling thread wrote to the file)
// and the process's first-in first-out queue of messages meant for the operator.
// Both are safe to use from any thread.
class ErrCode {
 public:
  struct ErrMsg {
    unsigned short code = 0;  // log level with bit 0x80 cleared
    std::string module;       // logger name
    std::string text;
    bool keep = false;        // the operator's log keeps it as a row (kKeep)
  };

  static constexpr unsigned short kToUi = 0x80;
  // With kToUi: the operator's log keeps the message as a row whatever its level,
  // for news a reader of the log needs beside an earlier warning (a port that came
  // back), where information otherwise only passes through the status line.
  static constexpr unsigned short kKeep = 0x40;

  static void initErr();
  // Error code 4, empty module.
  static void setErr(const std::string& text);
  // Bit 0x80 clear: becomes the current error. Bit 0x80 set: queued for the operator
  // (with kKeep: to be kept).
  static void setErr(unsigned short code, const std::string& module, const std::string& text);

  static int getErr();
  static std::string getModule();
  static std::string getErrString();
  // Code, module and text of the current error read together, so that a reader never
  // mixes the parts of two statements.
  static ErrMsg currentErr();

  // Takes the oldest queued message; false (out untouched) when the queue is empty.
  static bool dequeMsg(ErrMsg& out);
  static std::size_t queuedCount();

  ErrCode() = delete;
};
