#pragma once
// Streaming JSON writers. Every token, and every run of string bytes between
// two escapes, goes to the sink as a write of its own; nothing is assembled
// first. A sink failure ends the writing at once and is returned; what reached
// the sink before stays there, which is why files are written to a temporary
// sibling and renamed only after success.
//
// Three forms share one walk: CompactWriter (no whitespace), PrettyWriter (two
// spaces per level, LF only) and ValueBuilder (an in-memory tree whose objects
// hold their keys in ascending byte order).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "json/value.h"

namespace larkpin::json {

using WriteResult = std::expected<void, IoError>;

// Where bytes go. write() may accept fewer bytes than given; it reports an
// interrupted call as an IoError with os_code EINTR, which write_all repeats.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::expected<std::size_t, IoError> write(std::span<const char> bytes) = 0;
  // The whole buffer or the first failure; a write that accepts nothing
  // fails with "failed to write whole buffer".
  WriteResult write_all(std::string_view bytes);
};

// Appends to a string it does not own; never fails.
class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override;

 private:
  std::string& out_;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult begin_object() = 0;
  virtual WriteResult key(std::string_view name) = 0;
  virtual WriteResult end_object() = 0;
  virtual WriteResult begin_array() = 0;
  virtual WriteResult end_array() = 0;
  virtual WriteResult null() = 0;
  virtual WriteResult boolean(bool value) = 0;
  virtual WriteResult unsigned_integer(std::uint64_t value) = 0;
  virtual WriteResult signed_integer(std::int64_t value) = 0;
  // Non-finite values are written as null.
  virtual WriteResult f64(double value) = 0;
  virtual WriteResult string(std::string_view value) = 0;

  // Conveniences for records: a key and its value.
  WriteResult field(std::string_view name, std::string_view value);
  WriteResult field_u64(std::string_view name, std::uint64_t value);
  WriteResult field_f64(std::string_view name, double value);
  WriteResult field_bool(std::string_view name, bool value);
  WriteResult field_null(std::string_view name);
};

// Writes the compact or pretty token stream into a sink.
class StreamWriter : public Writer {
 public:
  enum class Layout { Compact, Pretty };
  StreamWriter(Sink& sink, Layout layout) : sink_(sink), layout_(layout) {}

  WriteResult begin_object() override;
  WriteResult key(std::string_view name) override;
  WriteResult end_object() override;
  WriteResult begin_array() override;
  WriteResult end_array() override;
  WriteResult null() override;
  WriteResult boolean(bool value) override;
  WriteResult unsigned_integer(std::uint64_t value) override;
  WriteResult signed_integer(std::int64_t value) override;
  WriteResult f64(double value) override;
  WriteResult string(std::string_view value) override;

 private:
  WriteResult write_member_separator();
  WriteResult scalar(std::string_view text);
  WriteResult before_value();
  WriteResult open(char bracket, bool is_array);
  WriteResult close(char bracket);
  WriteResult write_indent();

  struct Frame {
    bool is_array;
    bool first;
  };
  Sink& sink_;
  Layout layout_;
  std::vector<Frame> frames_;
  bool has_value_ = false;  // the pretty layout's "current container had a member"
};

class CompactWriter final : public StreamWriter {
 public:
  explicit CompactWriter(Sink& sink) : StreamWriter(sink, Layout::Compact) {}
};

class PrettyWriter final : public StreamWriter {
 public:
  explicit PrettyWriter(Sink& sink) : StreamWriter(sink, Layout::Pretty) {}
};

// Builds the value form. Never fails.
class ValueBuilder final : public Writer {
 public:
  WriteResult begin_object() override;
  WriteResult key(std::string_view name) override;
  WriteResult end_object() override;
  WriteResult begin_array() override;
  WriteResult end_array() override;
  WriteResult null() override;
  WriteResult boolean(bool value) override;
  WriteResult unsigned_integer(std::uint64_t value) override;
  WriteResult signed_integer(std::int64_t value) override;
  WriteResult f64(double value) override;
  WriteResult string(std::string_view value) override;

  // The finished value (the first complete top-level value written).
  Value take() { return std::move(result_); }

 private:
  void put(Value value);
  struct Frame {
    Value container;
    std::string pending_key;
  };
  std::vector<Frame> stack_;
  Value result_;
};

// Writes a generic value: objects in the order they hold their members.
WriteResult write_value(Writer& writer, const Value& value);

// Appends the JSON string form of text (quotes and escapes) to out.
void append_json_string(std::string& out, std::string_view text);

// Compact and pretty texts of a generic value.
std::string to_compact_string(const Value& value);
std::string to_pretty_string(const Value& value);

// Runs a record writer into a string.
template <class WriteFn>
std::string compact_text(WriteFn&& write) {
  std::string out;
  StringSink sink(out);
  CompactWriter writer(sink);
  (void)write(static_cast<Writer&>(writer));
  return out;
}
template <class WriteFn>
std::string pretty_text(WriteFn&& write) {
  std::string out;
  StringSink sink(out);
  PrettyWriter writer(sink);
  (void)write(static_cast<Writer&>(writer));
  return out;
}
template <class WriteFn>
Value build_value(WriteFn&& write) {
  ValueBuilder builder;
  (void)write(static_cast<Writer&>(builder));
  return builder.take();
}

}  // namespace larkpin::json
