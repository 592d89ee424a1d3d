#pragma once
// Sinks over an open file for the JSON writers and the PNG encoder.

#include <array>
#include <cstddef>

#include "json/writer.h"
#include "platform/file_system.h"

namespace larkpin::platform {

// Hands every write straight to the file.
class FileSink final : public json::Sink {
 public:
  explicit FileSink(WritableFile& file) : file_(file) {}
  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override { return file_.write(bytes); }

 private:
  WritableFile& file_;
};

// Collects small writes into one buffer so a document of many tokens is not
// one system call per token; nothing beyond the buffer is held in memory.
class BufferedSink final : public json::Sink {
 public:
  static constexpr std::size_t kCapacityBytes = 8192;

  explicit BufferedSink(WritableFile& file) : file_(file) {}
  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override;
  // Everything buffered reaches the file, or the first failure.
  json::WriteResult flush();

 private:
  FileSink file_;
  std::array<char, kCapacityBytes> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace larkpin::platform
