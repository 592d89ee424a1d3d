#pragma once
// Instants in capture records: "2026-12-15T19:21:07.25Z" — UTC, seconds, and
// a fraction only when it is not zero, with its trailing zeros removed.

#include <chrono>
#include <string>

namespace larkpin::capture_records {

std::string format_time_text(std::chrono::system_clock::time_point instant);

}  // namespace larkpin::capture_records
