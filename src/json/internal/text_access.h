#pragma once
// The members of an object and the elements of an array as the text reader
// meets them, shared by its typed reads and its value-form writer.

#include "json/internal/text_deserializer.h"

namespace larkpin::json::internal {

class TextMapAccess final : public MapAccess {
 public:
  explicit TextMapAccess(TextDeserializer& de) : de_(de) {}

  Result<std::optional<std::string_view>> next_key() override {
    int c = de_.parse_whitespace();
    if (c == '}') return std::optional<std::string_view>();
    if (c == ',' && !first_) {
      de_.eat();
      c = de_.parse_whitespace();
    } else if (c >= 0) {
      if (first_) {
        first_ = false;
      } else {
        return std::unexpected(de_.peek_error(SyntaxCode::ExpectedObjectCommaOrEnd));
      }
    } else {
      return std::unexpected(de_.peek_error(SyntaxCode::EofWhileParsingObject));
    }
    if (c == '"') {
      de_.eat();
      auto key = de_.parse_str();
      if (!key) return std::unexpected(key.error());
      return std::optional<std::string_view>(*key);
    }
    if (c == '}') return std::unexpected(de_.peek_error(SyntaxCode::TrailingComma));
    if (c < 0) return std::unexpected(de_.peek_error(SyntaxCode::EofWhileParsingValue));
    return std::unexpected(de_.peek_error(SyntaxCode::KeyMustBeAString));
  }

  Result<void> next_value(ReadFn read) override {
    if (auto r = de_.parse_object_colon(); !r) return r;
    return read(de_);
  }

  Result<void> skip_value() override {
    if (auto r = de_.parse_object_colon(); !r) return r;
    return de_.ignore_value();
  }

 private:
  TextDeserializer& de_;
  bool first_ = true;
};

class TextSeqAccess final : public SeqAccess {
 public:
  explicit TextSeqAccess(TextDeserializer& de) : de_(de) {}

  Result<bool> next_element(ReadFn read) override {
    int c = de_.parse_whitespace();
    if (c == ']') return false;
    if (c == ',' && !first_) {
      de_.eat();
      c = de_.parse_whitespace();
    } else if (c >= 0) {
      if (first_) {
        first_ = false;
      } else {
        return std::unexpected(de_.peek_error(SyntaxCode::ExpectedListCommaOrEnd));
      }
    } else {
      return std::unexpected(de_.peek_error(SyntaxCode::EofWhileParsingList));
    }
    if (c == ']') return std::unexpected(de_.peek_error(SyntaxCode::TrailingComma));
    if (c < 0) return std::unexpected(de_.peek_error(SyntaxCode::EofWhileParsingValue));
    if (auto r = read(de_); !r) return std::unexpected(r.error());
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
