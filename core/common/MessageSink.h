#pragma once
// Where core operations show a message box: the desktop shows a dialog,
// the command line prints to standard error, tests record.

#include <string>
#include <vector>

namespace kalvix {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void showMessage(const std::string& text, const std::string& caption = {}) = 0;
};

class RecordingMessages : public MessageSink {
 public:
  void showMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(text);
  }
  std::vector<std::string> messages;
};

}  // namespace kalvix
