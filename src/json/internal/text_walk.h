#pragma once
// The walk over one JSON value's text, feeding whichever builder asks: the
// value tree, the value form's text, or nothing (a value checked or skipped).
// A builder never fails; every failure is the walk's.
//
// A builder has: null(), boolean(bool), number(const Number&),
// string(std::string_view), begin_array(), end_array(), begin_object(),
// key(std::string_view) before each member's value, and end_object().

#include <string>
#include <vector>

#include "json/internal/text_deserializer.h"

namespace larkpin::json::internal {

template <class Entries>
Result<void> TextDeserializer::in_brackets(int open, Entries&& entries) {
  if (auto r = enter(); !r) return r;
  eat();
  Result<void> visited = entries();
  leave();
  auto closed = end_brackets(open == '[' ? ']' : '}');
  if (!visited) return std::unexpected(fix(visited.error()));
  if (!closed) return std::unexpected(fix(closed.error()));
  return {};
}

template <class Builder>
Result<void> TextDeserializer::walk(Builder& out, Walk mode) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  switch (c) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return r;
      out.null();
      return {};
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return r;
      out.boolean(true);
      return {};
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return r;
      out.boolean(false);
      return {};
    case '"': {
      eat();
      auto s = scan_str(mode);
      if (!s) return std::unexpected(s.error());
      out.string(*s);
      return {};
    }
    case '[':
    case '{': {
      const bool object = c == '{';
      return in_brackets(c, [&]() -> Result<void> {
        object ? out.begin_object() : out.begin_array();
        bool first = true;
        while (true) {
          auto more = next_entry(object ? '}' : ']', first, mode);
          if (!more) return std::unexpected(more.error());
          if (!*more) break;
          if (object) {
            auto key = scan_str(mode);
            if (!key) return std::unexpected(key.error());
            out.key(*key);
            if (auto r = parse_object_colon(); !r) return r;
          }
          if (auto r = walk(out, mode); !r) return r;
        }
        object ? out.end_object() : out.end_array();
        return {};
      });
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto n = scan_number(mode);
        if (!n) return std::unexpected(n.error());
        out.number(*n);
        return {};
      }
      return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
  }
}

// Keeps nothing: for a value that is only checked or skipped.
struct NoBuilder {
  void null() {}
  void boolean(bool) {}
  void number(const Number&) {}
  void string(std::string_view) {}
  void begin_array() {}
  void end_array() {}
  void begin_object() {}
  void key(std::string_view) {}
  void end_object() {}
};

// The value tree: in value form when sorted, else as buffered content.
class TreeBuilder {
 public:
  explicit TreeBuilder(bool sorted) : sorted_(sorted) {}

  void null() { put(Value()); }
  void boolean(bool b) { put(Value(b)); }
  void number(const Number& n) { put(Value(n)); }
  void string(std::string_view s) { put(Value(std::string(s))); }
  void begin_array() { open_.push_back(Value::empty_array()); }
  void begin_object() { open_.push_back(Value::empty_object()); }
  void key(std::string_view k) { keys_.emplace_back(k); }
  void end_array() { close(); }
  // The value form is made once the whole object is in, not key by key.
  void end_object() {
    if (sorted_) sort_members(open_.back().as_object());
    close();
  }

  Value take() { return std::move(done_); }

 private:
  void close() {
    Value value = std::move(open_.back());
    open_.pop_back();
    put(std::move(value));
  }
  void put(Value value) {
    if (open_.empty()) {
      done_ = std::move(value);
    } else if (open_.back().is_array()) {
      open_.back().as_array().push_back(std::move(value));
    } else {
      open_.back().as_object().emplace_back(std::move(keys_.back()), std::move(value));
      keys_.pop_back();
    }
  }

  bool sorted_;
  std::vector<Value> open_;
  std::vector<std::string> keys_;
  Value done_;
};

}  // namespace larkpin::json::internal
