#pragma once
// Messages of a data module that jobs on other threads write to: a test
// waits on the UI thread until one of them says what it waits for.

#include <mutex>
#include <string>
#include <vector>

#include "core/common/MessageSink.h"

namespace kalvix::test {

class SharedMessages : public MessageSink {
 public:
  void showMessage(const std::string& text, const std::string&) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  bool saw(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages_)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace kalvix::test
