#include "utils/errcode.h"

#include <deque>
#include <mutex>

#include "utils/lock.h"

namespace {

struct Slot {
  std::mutex mutex;  // plain mutex: Lock failures are logged, and logging writes this slot
  int code = 0;
  std::string module;
  std::string text;
};

struct Queue {
  Lock lock;  // error-checking
  std::deque<ErrCode::ErrMsg> messages;
};

// Function-local statics: loggers in other files may log during static initialisation.
Slot& slot() {
  static Slot* s = new Slot();
  return *s;
}

Queue& queue() {
  static Queue* q = new Queue();
  return *q;
}

}  // namespace

void ErrCode::initErr() {
  Slot& s = slot();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.code = 0;
  s.module.clear();
  s.text.clear();
}

void ErrCode::setErr(const std::string& text) {
  Slot& s = slot();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.code = 4;
  s.module.clear();
  s.text = text;
}

void ErrCode::setErr(unsigned short code, const std::string& module, const std::string& text) {
  if (!(code & kToUi)) {
    Slot& s = slot();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.code = code;
    s.module = module;
    s.text = text;
    return;
  }
  ErrMsg msg;
  msg.code = static_cast<unsigned short>(code & ~kToUi);
  msg.module = module;
  msg.text = text;
  Queue& q = queue();
  AutoLock guard(q.lock);
  q.messages.push_back(std::move(msg));
}

int ErrCode::getErr() {
  Slot& s = slot();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.code;
}

std::string ErrCode::getModule() {
  Slot& s = slot();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.module;
}

std::string ErrCode::getErrString() {
  Slot& s = slot();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.text;
}

ErrCode::ErrMsg ErrCode::currentErr() {
  Slot& s = slot();
  std::lock_guard<std::mutex> guard(s.mutex);
  ErrMsg out;
  out.code = static_cast<unsigned short>(s.code);
  out.module = s.module;
  out.text = s.text;
  return out;
}

bool ErrCode::dequeMsg(ErrMsg& out) {
  Queue& q = queue();
  AutoLock guard(q.lock);
  if (q.messages.empty()) return false;
  out = std::move(q.messages.front());
  q.messages.pop_front();
  return true;
}

std::size_t ErrCode::queuedCount() {
  Queue& q = queue();
  AutoLock guard(q.lock);
  return q.messages.size();
}
