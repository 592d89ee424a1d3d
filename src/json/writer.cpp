/*
 * Turns a sequence of Writer calls into JSON text or into a value tree. StreamWriter passes tokens
 * to a sink and keeps a stack of open containers, from which it works out commas and indentation;
 * ValueBuilder keeps a stack of unfinished containers and hands each one to its parent when it
 * ends. write_value produces such a sequence from an existing tree. The caller must pair every
 * begin with its end and, inside an object, call key before each value, since both writers build
 * on that order.
 */
#include "json/writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "json/number_format.h"

namespace larkpin::json {

WriteResult Sink::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = write(std::span<const char>(bytes.data(), bytes.size()));
    if (!written) {
      // Nothing has been removed from bytes at this point, so the retry offers the same rest
      // again.
      if (written.error().os_code == EINTR) continue;
      return std::unexpected(written.error());
    }
    // Without this check a sink that accepts nothing would keep the loop running forever, as bytes
    // would never shrink.
    if (*written == 0) return std::unexpected(IoError::write_zero());
    // If 4 of 10 bytes were accepted, the next round offers the remaining 6.
    bytes.remove_prefix(*written);
  }
  return {};
}

std::expected<std::size_t, IoError> StringSink::write(std::span<const char> bytes) {
  out_.append(bytes.data(), bytes.size());
  return bytes.size();
}

WriteResult Writer::field(std::string_view name, std::string_view value) {
  // The value is attempted only once the key has gone out; the other field helpers follow the same
  // order.
  if (auto r = key(name); !r) return r;
  return string(value);
}
WriteResult Writer::field_u64(std::string_view name, std::uint64_t value) {
  if (auto r = key(name); !r) return r;
  return unsigned_integer(value);
}
WriteResult Writer::field_f64(std::string_view name, double value) {
  if (auto r = key(name); !r) return r;
  return f64(value);
}
WriteResult Writer::field_bool(std::string_view name, bool value) {
  if (auto r = key(name); !r) return r;
  return boolean(value);
}
WriteResult Writer::field_null(std::string_view name) {
  if (auto r = key(name); !r) return r;
  return null();
}

namespace {

// The escape of one byte, or an empty view when it is written as is.
std::string_view escape_of(unsigned char c, char (&scratch)[7]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  // Bytes of multi-byte UTF-8 characters are 0x80 or above and pass unchanged. This relies on c
  // being unsigned: as a negative char they would fall below 0x20.
  if (c >= 0x20) return {};
  static const char hex[] = "0123456789abcdef";
  scratch[0] = '\\';
  scratch[1] = 'u';
  scratch[2] = '0';
  scratch[3] = '0';
  scratch[4] = hex[c >> 4];
  scratch[5] = hex[c & 0xf];
  return std::string_view(scratch, 6);
}

WriteResult write_escaped(Sink& sink, std::string_view text) {
  if (auto r = sink.write_all("\""); !r) return r;
  // start is the first byte not yet written. For ab"c the loop stops at index 2, writes ab and
  // then the escape, and sets start to 3; the c goes out after the loop.
  std::size_t start = 0;
  char scratch[7];
  for (std::size_t k = 0; k < text.size(); ++k) {
    std::string_view escape = escape_of(static_cast<unsigned char>(text[k]), scratch);
    if (escape.empty()) continue;
    // Two escapes in a row, or one at the very beginning, leave no plain run between them to
    // write.
    if (k > start) {
      if (auto r = sink.write_all(text.substr(start, k - start)); !r) return r;
    }
    if (auto r = sink.write_all(escape); !r) return r;
    start = k + 1;
  }
  if (start < text.size()) {
    if (auto r = sink.write_all(text.substr(start)); !r) return r;
  }
  return sink.write_all("\"");
}

template <class Integer>
std::string_view integer_text(char (&buffer)[24], Integer value) {
  // The longest 64-bit values take 20 characters, either 20 digits or a minus sign and 19 digits,
  // so the conversion always fits and its error code needs no check.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

// Keeps what out already holds. The text must not be a view into out, whose storage may move while
// it grows.
void append_json_string(std::string& out, std::string_view text) {
  StringSink sink(out);
  (void)write_escaped(sink, text);
}

WriteResult StreamWriter::write_indent() {
  static const std::string spaces(256, ' ');
  std::size_t width = frames_.size() * 2;
  while (width > 0) {
    // Deep nesting is written in pieces: at depth 130 the 260 spaces go out as 256 and then 4.
    std::size_t chunk = width < spaces.size() ? width : spaces.size();
    if (auto r = sink_.write_all(std::string_view(spaces.data(), chunk)); !r) return r;
    width -= chunk;
  }
  return {};
}

// What comes before a member of the innermost container: a comma after the
// first, and in the pretty layout a new line at the member's indent.
WriteResult StreamWriter::write_member_separator() {
  // Needs an open container; before_value checks for one, while key relies on its caller.
  Frame& frame = frames_.back();
  if (layout_ == Layout::Pretty) {
    if (auto r = sink_.write_all(frame.first ? "\n" : ",\n"); !r) return r;
    if (auto r = write_indent(); !r) return r;
  } else if (!frame.first) {
    if (auto r = sink_.write_all(","); !r) return r;
  }
  frame.first = false;
  return {};
}

WriteResult StreamWriter::before_value() {
  // A top-level value has nothing before it, and in an object key has already written the
  // separator, so the value follows the colon directly.
  if (frames_.empty() || !frames_.back().is_array) return {};
  return write_member_separator();
}

WriteResult StreamWriter::open(char bracket, bool is_array) {
  if (auto r = before_value(); !r) return r;
  // The new frame is pushed after before_value, because the separator belongs to the parent and
  // uses the parent's depth and first flag.
  frames_.push_back(Frame{is_array, true});
  // Cleared so that a container closed straight away stays on one line, as {} or [].
  has_value_ = false;
  return sink_.write_all(std::string_view(&bracket, 1));
}

WriteResult StreamWriter::close(char bracket) {
  // Popped before the indent is written, so the closing bracket lines up with the parent's level:
  // closing the second level indents by two spaces, not four.
  frames_.pop_back();
  if (layout_ == Layout::Pretty && has_value_) {
    if (auto r = sink_.write_all("\n"); !r) return r;
    if (auto r = write_indent(); !r) return r;
  }
  if (auto r = sink_.write_all(std::string_view(&bracket, 1)); !r) return r;
  // The closed container is itself a value of its parent. Setting the flag here is what lets one
  // bool serve every level without being saved on the stack.
  has_value_ = true;
  return {};
}

WriteResult StreamWriter::begin_object() { return open('{', false); }
WriteResult StreamWriter::end_object() { return close('}'); }
WriteResult StreamWriter::begin_array() { return open('[', true); }
WriteResult StreamWriter::end_array() { return close(']'); }

WriteResult StreamWriter::key(std::string_view name) {
  if (auto r = write_member_separator(); !r) return r;
  if (auto r = write_escaped(sink_, name); !r) return r;
  return sink_.write_all(layout_ == Layout::Pretty ? ": " : ":");
}

// A value written as it stands: a word or a number.
WriteResult StreamWriter::scalar(std::string_view text) {
  if (auto r = before_value(); !r) return r;
  // Also set for values in objects, since key leaves the flag alone.
  has_value_ = true;
  return sink_.write_all(text);
}

WriteResult StreamWriter::null() { return scalar("null"); }
WriteResult StreamWriter::boolean(bool value) { return scalar(value ? "true" : "false"); }

WriteResult StreamWriter::unsigned_integer(std::uint64_t value) {
  char buffer[24];
  return scalar(integer_text(buffer, value));
}

WriteResult StreamWriter::signed_integer(std::int64_t value) {
  char buffer[24];
  return scalar(integer_text(buffer, value));
}

WriteResult StreamWriter::f64(double value) {
  char buffer[48];
  return scalar(format_f64_into(buffer, value));
}

WriteResult StreamWriter::string(std::string_view value) {
  if (auto r = before_value(); !r) return r;
  has_value_ = true;
  return write_escaped(sink_, value);
}

void ValueBuilder::put(Value value) {
  if (stack_.empty()) {
    result_ = std::move(value);
    return;
  }
  Frame& top = stack_.back();
  if (top.container.is_array()) {
    top.container.as_array().push_back(std::move(value));
  } else {
    // The key stored by the preceding key call is used up here. Each frame has its own pending
    // key, so a nested object cannot overwrite the one its parent is waiting to use.
    top.container.as_object().emplace_back(std::move(top.pending_key), std::move(value));
    top.pending_key.clear();
  }
}

WriteResult ValueBuilder::begin_object() {
  stack_.push_back(Frame{Value::empty_object(), {}});
  return {};
}
WriteResult ValueBuilder::key(std::string_view name) {
  stack_.back().pending_key.assign(name);
  return {};
}
WriteResult ValueBuilder::end_object() {
  // Taken out before the pop destroys the frame; after the pop, put sees the parent on top and
  // attaches the finished container there.
  Value done = std::move(stack_.back().container);
  stack_.pop_back();
  // Members come in the order they were written; the value form is made once.
  if (done.is_object()) sort_members(done.as_object());
  put(std::move(done));
  return {};
}
WriteResult ValueBuilder::begin_array() {
  stack_.push_back(Frame{Value::empty_array(), {}});
  return {};
}
// Sharing end_object works because the sort there is skipped for anything but an object.
WriteResult ValueBuilder::end_array() { return end_object(); }
WriteResult ValueBuilder::null() {
  put(Value());
  return {};
}
WriteResult ValueBuilder::boolean(bool value) {
  put(Value(value));
  return {};
}
WriteResult ValueBuilder::unsigned_integer(std::uint64_t value) {
  put(Value::unsigned_integer(value));
  return {};
}
WriteResult ValueBuilder::signed_integer(std::int64_t value) {
  put(Value::signed_integer(value));
  return {};
}
WriteResult ValueBuilder::f64(double value) {
  put(Value::f64(value));
  return {};
}
WriteResult ValueBuilder::string(std::string_view value) {
  put(Value(value));
  return {};
}

// Recurses once per nesting level and stops at the first failure. Given a ValueBuilder, it yields
// a tree in value form even when the source holds unsorted or repeated keys, because each
// end_object sorts.
WriteResult write_value(Writer& writer, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return writer.null();
    case Value::Kind::Bool: return writer.boolean(value.as_bool());
    case Value::Kind::Number: {
      const Number& n = value.as_number();
      // Each kind has its own call, so a large integer keeps all its digits instead of passing
      // through a double.
      switch (n.kind) {
        case Number::Kind::Unsigned: return writer.unsigned_integer(n.u);
        case Number::Kind::Signed: return writer.signed_integer(n.i);
        case Number::Kind::Float: return writer.f64(n.f);
      }
      return {};
    }
    case Value::Kind::String: return writer.string(value.as_string());
    case Value::Kind::Array: {
      if (auto r = writer.begin_array(); !r) return r;
      for (const Value& element : value.as_array()) {
        if (auto r = write_value(writer, element); !r) return r;
      }
      return writer.end_array();
    }
    case Value::Kind::Object: {
      if (auto r = writer.begin_object(); !r) return r;
      for (const Member& member : value.as_object()) {
        if (auto r = writer.key(member.first); !r) return r;
        if (auto r = write_value(writer, member.second); !r) return r;
      }
      return writer.end_object();
    }
  }
  return {};
}

// Keys come out as stored, so equal content in a different member order gives different text.
std::string to_compact_string(const Value& value) {
  return compact_text([&](Writer& w) { return write_value(w, value); });
}

// An object holding a:1 becomes three lines, with the member indented by two spaces and no newline
// after the closing brace.
std::string to_pretty_string(const Value& value) {
  return pretty_text([&](Writer& w) { return write_value(w, value); });
}

}  // namespace larkpin::json
