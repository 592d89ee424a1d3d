#include "platform/file_io/file_sinks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace larkpin::platform {

std::expected<std::size_t, IoError> BufferedSink::write(std::span<const char> bytes) {
  if (bytes.empty()) return 0;
  if (used_ == buffer_.size()) {
    if (auto r = flush(); !r) return std::unexpected(r.error());
  }
  // A write as large as the buffer would only be copied through it.
  if (used_ == 0 && bytes.size() >= buffer_.size()) return file_.write(bytes);
  std::size_t taken = std::min(bytes.size(), buffer_.size() - used_);
  std::memcpy(buffer_.data() + used_, bytes.data(), taken);
  used_ += taken;
  return taken;
}

json::WriteResult BufferedSink::flush() {
  if (used_ == 0) return {};
  auto r = file_.write_all(std::string_view(buffer_.data(), used_));
  // What did not reach the file is dropped with the failure: the write has
  // ended, and a retry would begin from a fresh temporary file.
  used_ = 0;
  return r;
}

}  // namespace larkpin::platform
