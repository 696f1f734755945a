#include "utils/errcode.h"

#include <deque>
#include <mutex>

#include "utils/lock.h"

namespace {

// Each thread's own: a statement is the current error of the thread that made it,
// so an action reads its own outcome, not whatever an engine thread logged last.
struct Slot {
  Slot();
  ~Slot();
  int code = 0;
  std::string module;
  std::string text;
};

// Trivial, so it outlives the slot: a statement made while the thread's slot is
// already gone (static destruction) is not kept.
thread_local bool slotGone = false;

Slot::Slot() {}
Slot::~Slot() { slotGone = true; }

struct Queue {
  Lock lock;  // error-checking
  std::deque<ErrCode::ErrMsg> messages;
};

// Function-local statics: loggers in other files may log during static initialisation.
Slot* slot() {
  if (slotGone) return nullptr;
  thread_local Slot s;
  return &s;
}

Queue& queue() {
  static Queue* q = new Queue();
  return *q;
}

}  // namespace

void ErrCode::initErr() {
  if (Slot* s = slot()) {
    s->code = 0;
    s->module.clear();
    s->text.clear();
  }
}

void ErrCode::setErr(const std::string& text) {
  if (Slot* s = slot()) {
    s->code = 4;
    s->module.clear();
    s->text = text;
  }
}

void ErrCode::setErr(unsigned short code, const std::string& module, const std::string& text) {
  if (!(code & kToUi)) {
    if (Slot* s = slot()) {
      s->code = code;
      s->module = module;
      s->text = text;
    }
    return;
  }
  ErrMsg msg;
  msg.code = static_cast<unsigned short>(code & ~(kToUi | kKeep));
  msg.keep = (code & kKeep) != 0;
  msg.module = module;
  msg.text = text;
  Queue& q = queue();
  AutoLock guard(q.lock);
  q.messages.push_back(std::move(msg));
}

int ErrCode::getErr() {
  const Slot* s = slot();
  return s ? s->code : 0;
}

std::string ErrCode::getModule() {
  const Slot* s = slot();
  return s ? s->module : std::string();
}

std::string ErrCode::getErrString() {
  const Slot* s = slot();
  return s ? s->text : std::string();
}

ErrCode::ErrMsg ErrCode::currentErr() {
  ErrMsg out;
  if (const Slot* s = slot()) {
    out.code = static_cast<unsigned short>(s->code);
    out.module = s->module;
    out.text = s->text;
  }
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
