#pragma once
// Small helpers for the Firebird OO API: a status wrapper that cleans up
// after itself and a holder that releases an interface when it goes.

#include <firebird/Interface.h>

namespace kalvix::fb {

inline constexpr unsigned kDialect = 3;

// True when the engine ended the statement because Session::interrupt asked
// it to. The status vector holds (kind, value) pairs; a counted string takes
// three slots.
inline bool wasCancelled(Firebird::IStatus* status) {
  for (const intptr_t* v = status->getErrors(); v && v[0] != isc_arg_end;
       v += (v[0] == isc_arg_cstring) ? 3 : 2) {
    if (v[0] == isc_arg_gds && v[1] == isc_cancelled) return true;
  }
  return false;
}

class Status {
 public:
  explicit Status(Firebird::IMaster* master) : raw_(master->getStatus()), wrapper_(raw_) {}
  ~Status() { raw_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }

 private:
  Firebird::IStatus* raw_;
  Firebird::ThrowStatusWrapper wrapper_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void reset(T* p = nullptr) {
    if (p_) {
      // Reference-counted interfaces are released, the others disposed.
      if constexpr (requires { p_->release(); })
        p_->release();
      else
        p_->dispose();
    }
    p_ = p;
  }
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace kalvix::fb
