#pragma once
// How many attachments the bulk loads of one database use at once. A job
// that loads counts its own attachment for as long as its loads run (never
// refused: it is already open) and opens more only while the pool has some
// to spare, so two imports loading side by side share one limit instead of
// each opening as many attachments as there are cores.
//
//   LoadPool::Slot own = pool.own();           // the job's own attachment
//   if (auto more = pool.spare()) ...          // one more, when there is room

#include <mutex>
#include <optional>

namespace kalvix {

class LoadPool {
 public:
  // One attachment counted while the slot lives.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot();

   private:
    friend class LoadPool;
    explicit Slot(LoadPool& pool) : pool_(&pool) {}
    LoadPool* pool_;
  };

  // `capacity`: attachments that may load at once, at least 1 (1: every
  // job loads on its own attachment alone, one table after another).
  explicit LoadPool(int capacity);
  LoadPool(const LoadPool&) = delete;
  LoadPool& operator=(const LoadPool&) = delete;

  int capacity() const { return capacity_; }
  bool parallel() const { return capacity_ > 1; }
  // The job's own attachment starts loading.
  Slot own();
  // One more attachment, or nothing while `capacity` are loading.
  std::optional<Slot> spare();
  int inUse() const;

 private:
  void release();

  const int capacity_;
  mutable std::mutex mutex_;
  int inUse_ = 0;
};

}  // namespace kalvix
