#include "core/db/LoadPool.h"

#include <algorithm>

namespace kalvix {

LoadPool::Slot::~Slot() {
  if (pool_) pool_->release();
}

LoadPool::LoadPool(int capacity) : capacity_(std::max(capacity, 1)) {}

LoadPool::Slot LoadPool::own() {
  std::lock_guard lock(mutex_);
  ++inUse_;
  return Slot(*this);
}

std::optional<LoadPool::Slot> LoadPool::spare() {
  std::lock_guard lock(mutex_);
  if (inUse_ >= capacity_) return std::nullopt;
  ++inUse_;
  return Slot(*this);
}

int LoadPool::inUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

void LoadPool::release() {
  std::lock_guard lock(mutex_);
  --inUse_;
}

}  // namespace kalvix
