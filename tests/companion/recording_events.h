/*
 * Keeps a copy of each emitted payload in arrival order behind a mutex, so one thread may emit
 * while the test reads from another.
 */
#pragma once
// Records every "companion-updated" payload.

#include <mutex>
#include <string>
#include <vector>

#include "companion/companion_events.h"

namespace larkpin::companion::testing {

class RecordingEvents final : public CompanionEvents {
 public:
  void emit_companion_updated(std::string_view payload) override {
    std::lock_guard lock(mutex_);
    payloads_.emplace_back(payload);
  }
  // Returns a copy, so the caller's list stays fixed while later payloads arrive.
  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  std::size_t count() { return payloads().size(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> payloads_;
};

}  // namespace larkpin::companion::testing
