/*
 * Steps typed reads through one object or array, working directly on a shared TextDeserializer
 * that holds the read position. After each key, exactly one of next_value or skip_value must run,
 * since they consume the colon and the value. The closing bracket is left to the deserializer's
 * end_brackets.
 */
#pragma once
// The members of an object and the elements of an array as the typed reads
// meet them in the text.

#include "json/internal/text_deserializer.h"

namespace larkpin::json::internal {

class TextMapAccess final : public MapAccess {
 public:
  explicit TextMapAccess(TextDeserializer& de) : de_(de), first_key_(de.keys_.size()) {}
  // Drops this object's keys and keeps those of the enclosing objects, which relies on nested
  // accesses being destroyed innermost first.
  ~TextMapAccess() override { de_.keys_.resize(first_key_); }

  Result<std::optional<std::string_view>> next_key() override {
    auto more = de_.next_entry('}', first_, Walk::Strict);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<std::string_view>();
    auto key = de_.parse_str();
    if (!key) return std::unexpected(key.error());
    if (de_.rules_ == TextRules::ValueTree) {
      if (auto r = de_.keep_key(first_key_, ascending_, *key); !r) return std::unexpected(r.error());
    }
    // The key may lie in the reader's scratch buffer, so use or copy it before reading the value.
    return std::optional<std::string_view>(*key);
  }

  Result<void> next_value(ReadFn read) override {
    if (auto r = de_.parse_object_colon(); !r) return r;
    return read(de_);
  }

  Result<void> skip_value() override {
    if (auto r = de_.parse_object_colon(); !r) return r;
    return de_.skip_value();
  }

 private:
  TextDeserializer& de_;
  std::size_t first_key_;
  bool first_ = true;
  bool ascending_ = true;
};

class TextSeqAccess final : public SeqAccess {
 public:
  explicit TextSeqAccess(TextDeserializer& de) : de_(de) {}

  Result<bool> next_element(ReadFn read) override {
    auto more = de_.next_entry(']', first_, Walk::Strict);
    if (!more || !*more) return more;
    if (auto r = read(de_); !r) return std::unexpected(r.error());
    // Counts only elements whose read succeeded.
    ++consumed_;
    return true;
  }

  std::size_t consumed() const { return consumed_; }

 private:
  TextDeserializer& de_;
  bool first_ = true;
  std::size_t consumed_ = 0;
};

}  // namespace larkpin::json::internal
