#pragma once
// Reading and sorting the files of an XML scan on several threads, ahead of
// the import's thread, which takes them strictly in order: what it records
// (document codes, rows, block lines) is what one thread reading and
// sorting the files one after another would record. With one thread there
// is no helper at all: each file is read and sorted when it is taken.
//
// The helpers run at most kWindow files ahead of the taker, so memory stays
// that of a few hundred files whatever the folder holds. They know nothing
// of stops: the taker checks its stop where it reports progress, and an
// ending scan waits only for the file each helper is sorting.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/import/xml/common/FileBytes.h"

namespace kalvix::xml {

template <class Sorted>
class SortAhead {
 public:
  static constexpr std::size_t kWindow = 256;

  struct Item {
    bool read = false;  // false: the file could not be read (and was not sorted)
    Sorted sorted{};
    double readSeconds = 0;
  };
  // Sorts the text of file `index` (0-based, in the list's order).
  using Sort = std::function<Sorted(std::string_view text, std::size_t index)>;

  SortAhead(std::vector<std::filesystem::path> files, int threads, Sort sort)
      : files_(std::move(files)), sort_(std::move(sort)) {
    if (threads <= 1 || files_.size() < 2) return;
    slots_.resize(std::min(kWindow, files_.size()));
    const auto helpers = std::min<std::size_t>(static_cast<std::size_t>(threads), files_.size());
    for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { help(); });
  }
  ~SortAhead() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    room_.notify_all();
    for (auto& helper : helpers_) helper.join();
  }
  SortAhead(const SortAhead&) = delete;
  SortAhead& operator=(const SortAhead&) = delete;

  std::size_t size() const { return files_.size(); }
  const std::filesystem::path& file(std::size_t index) const { return files_[index]; }

  // File `index`, read and sorted; taken once each, in order from 0.
  // Rethrows what sorting it threw.
  Item take(std::size_t index) {
    if (helpers_.empty()) return work(index);
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[index % slots_.size()];
    ready_.wait(lock, [&] { return slot.index == index && slot.item; });
    Item item = std::move(*slot.item);
    std::exception_ptr failure = slot.failure;
    slot.item.reset();
    slot.failure = nullptr;
    taken_ = index + 1;
    lock.unlock();
    room_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return item;
  }

 private:
  struct Slot {
    std::size_t index = 0;
    std::optional<Item> item;
    std::exception_ptr failure;
  };

  Item work(std::size_t index) {
    Item item;
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    item.read = readWholeFile(files_[index], text);
    item.readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (item.read) item.sorted = sort_(text, index);
    return item;
  }

  void help() {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closing_ || claimed_ == files_.size() || claimed_ < taken_ + slots_.size(); });
        if (closing_ || claimed_ == files_.size()) return;
        index = claimed_++;
      }
      Item item;
      std::exception_ptr failure;
      try {
        item = work(index);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index % slots_.size()];
        slot.index = index;
        slot.item = std::move(item);
        slot.failure = failure;
      }
      ready_.notify_all();
    }
  }

  const std::vector<std::filesystem::path> files_;
  const Sort sort_;
  std::vector<Slot> slots_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a slot was filled
  std::condition_variable room_;   // a slot was taken, or the scan ends
  std::size_t claimed_ = 0;        // files handed to helpers
  std::size_t taken_ = 0;          // files taken, in order
  bool closing_ = false;
};

}  // namespace kalvix::xml
