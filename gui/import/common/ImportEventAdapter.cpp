#include "gui/import/common/ImportEventAdapter.h"

#include <type_traits>
#include <utility>

#include "gui/common/JobRunner.h"

namespace kalvix::gui {
namespace {

// Whether `next` makes `queued` useless: only the newest progress, and the
// newest state of a row changed twice in a row, are worth drawing.
bool replaces(const ImportEvent& queued, const ImportEvent& next) {
  if (std::holds_alternative<ImportProgress>(queued) && std::holds_alternative<ImportProgress>(next)) return true;
  const auto* before = std::get_if<event::RowChanged>(&queued);
  const auto* after = std::get_if<event::RowChanged>(&next);
  return before && after && before->index == after->index;
}

}  // namespace

ImportEventAdapter::ImportEventAdapter(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void ImportEventAdapter::post(const ImportEvent& event) {
  if (tap_) tap_(event);
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() && replaces(queue_.back(), event))
      queue_.back() = event;
    else
      queue_.push_back(event);
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) postToUi(this, [this] { deliver(); });
}

void ImportEventAdapter::deliver() {
  // A handler that opened a nested event loop: the delivery under way goes
  // on with these events once it is back.
  if (delivering_) {
    missed_ = true;
    return;
  }
  std::vector<ImportEvent> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
  }
  delivering_ = true;
  for (const ImportEvent& event : batch)
    if (handler_) handler_(event);
  delivering_ = false;
  if (std::exchange(missed_, false)) {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      scheduled_ = true;
      postToUi(this, [this] { deliver(); });
    }
  }
}

}  // namespace kalvix::gui
