#pragma once
// The sensitive elements a capture session has met so far (focused or
// probed), shared with its clip recorder so that every clip frame paints
// them over, not only those focused while the clip runs. The session side
// replaces the whole list; the recorder reads it once per frame. The lock is
// held only to swap or copy the pointer.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "capture_backend/ui_element.h"

namespace larkpin::capture_backend {

class SensitiveSurfaces {
 public:
  using List = std::vector<UiElement>;
  void replace(List surfaces) {
    auto next = std::make_shared<const List>(std::move(surfaces));
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }
  std::shared_ptr<const List> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> current_ = std::make_shared<const List>();
};

}  // namespace larkpin::capture_backend
