// The value form as text. A tree of a large document costs many times the
// document (an empty array is a 32-byte value), so the compact text of the
// value form is written straight from the source text, and records are read
// back from that text with the answers the tree would give.

#include "json/value_form_text.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "json/internal/primitives.h"
#include "json/internal/text_access.h"
#include "json/internal/text_deserializer.h"
#include "json/number_format.h"
#include "json/writer.h"

namespace larkpin::json {
namespace internal {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return c - 'a' + 10;
}

// The bytes a key stands for, read from its compact text: the value form
// orders keys by their bytes, not by the escapes the writer makes of them.
class KeyBytes {
 public:
  explicit KeyBytes(const char* opening_quote) : p_(opening_quote + 1) {}

  // The next byte, or -1 at the closing quote.
  int next() {
    char c = *p_++;
    if (c == '"') return -1;
    if (c != '\\') return static_cast<unsigned char>(c);
    char escaped = *p_++;
    switch (escaped) {
      case 'b': return '\b';
      case 't': return '\t';
      case 'n': return '\n';
      case 'f': return '\f';
      case 'r': return '\r';
      case 'u': {
        // The writer escapes only control characters this way: \u00XX.
        int byte = hex_digit(p_[2]) * 16 + hex_digit(p_[3]);
        p_ += 4;
        return byte;
      }
      default: return static_cast<unsigned char>(escaped);
    }
  }

 private:
  const char* p_;
};

bool key_less(const char* a, const char* b) {
  KeyBytes x(a);
  KeyBytes y(b);
  while (true) {
    int from_a = x.next();
    int from_b = y.next();
    if (from_a != from_b) return from_a < from_b;
    if (from_a < 0) return false;
  }
}

// Puts the members written since body in ascending key order, the later of
// two equal keys kept, as sort_members does for a tree.
void sort_member_texts(std::string& out, std::size_t body, const std::vector<std::size_t>& starts) {
  const std::size_t count = starts.size();
  auto end_of = [&](std::size_t k) { return k + 1 < count ? starts[k + 1] - 1 : out.size(); };
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return key_less(out.data() + starts[a], out.data() + starts[b]);
  });
  std::string sorted;
  sorted.reserve(out.size() - body);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t member = order[k];
    // Equal keys now stand together in text order; the last of each run stays.
    if (k + 1 < count && !key_less(out.data() + starts[member], out.data() + starts[order[k + 1]])) continue;
    if (!sorted.empty()) sorted += ',';
    sorted.append(out, starts[member], end_of(member) - starts[member]);
  }
  out.resize(body);
  out += sorted;
}

void append_number(std::string& out, const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: append_u64(out, number.u); return;
    case Number::Kind::Signed: append_i64(out, number.i); return;
    case Number::Kind::Float: {
      char buffer[48];
      out += format_f64_into(buffer, number.f);
      return;
    }
  }
}

}  // namespace

// Follows parse_any step by step, so every failure is the one parsing gives.
Result<void> TextDeserializer::write_value_form(std::string& out) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  switch (c) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return r;
      out += "null";
      return {};
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return r;
      out += "true";
      return {};
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return r;
      out += "false";
      return {};
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      append_json_string(out, *s);
      return {};
    }
    case '[': {
      if (auto r = enter(); !r) return r;
      eat();
      out += '[';
      TextSeqAccess seq(*this);
      Result<void> visited;
      while (true) {
        auto had = seq.next_element([&](Deserializer&) -> Result<void> {
          if (seq.consumed() > 0) out += ',';
          return write_value_form(out);
        });
        if (!had) {
          visited = std::unexpected(had.error());
          break;
        }
        if (!*had) break;
      }
      leave();
      auto closed = end_seq();
      if (!visited) return std::unexpected(fix(visited.error()));
      if (!closed) return std::unexpected(fix(closed.error()));
      out += ']';
      return {};
    }
    case '{': return write_object_value_form(out);
    default:
      if (c == '-' || is_digit(c)) {
        auto n = read_number();
        if (!n) return std::unexpected(n.error());
        append_number(out, *n);
        return {};
      }
      return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
  }
}

// Members go out as they come; only an object whose keys are not already
// ascending is put in order once it is closed. What an open object holds
// back is the start of each member.
Result<void> TextDeserializer::write_object_value_form(std::string& out) {
  if (auto r = enter(); !r) return r;
  eat();
  out += '{';
  const std::size_t body = out.size();
  std::vector<std::size_t> member_starts;
  std::string previous_key;
  bool ascending = true;
  TextMapAccess map(*this);
  Result<void> visited;
  while (true) {
    auto key = map.next_key();
    if (!key) {
      visited = std::unexpected(key.error());
      break;
    }
    if (!*key) break;
    if (!member_starts.empty()) {
      out += ',';
      if (ascending && !(std::string_view(previous_key) < **key)) ascending = false;
    }
    if (ascending) previous_key.assign(**key);
    member_starts.push_back(out.size());
    append_json_string(out, **key);
    out += ':';
    auto read = map.next_value([&](Deserializer&) { return write_value_form(out); });
    if (!read) {
      visited = std::unexpected(read.error());
      break;
    }
  }
  leave();
  auto closed = end_map();
  if (!visited) return std::unexpected(fix(visited.error()));
  if (!closed) return std::unexpected(fix(closed.error()));
  if (!ascending) sort_member_texts(out, body, member_starts);
  out += '}';
  return {};
}

// The tree counts the elements a record left unread.
Result<void> TextDeserializer::refuse_unread_elements(TextSeqAccess& seq) {
  const std::size_t read = seq.consumed();
  while (true) {
    auto had = seq.next_element([this](Deserializer&) { return ignore_value(); });
    if (!had) return std::unexpected(had.error());
    if (!*had) break;
  }
  if (seq.consumed() == read) return {};
  return std::unexpected(errors::invalid_length(seq.consumed(), "fewer elements in array"));
}

// A word as the tree reads it: a string, or an object of one key whose value
// is null; each refusal in the tree's order.
Result<std::size_t> TextDeserializer::read_word_as_tree(const Words& words) {
  int c = parse_whitespace();
  if (c == '"') {
    eat();
    auto s = parse_str();
    if (!s) return std::unexpected(s.error());
    return match_word(*s, words);
  }
  if (c != '{') return std::unexpected(peek_invalid_type("string or map"));
  if (auto r = enter(); !r) return std::unexpected(r.error());
  eat();
  TextMapAccess map(*this);
  std::size_t members = 0;
  std::string word;
  std::optional<Error> not_unit;
  Result<void> visited;
  while (true) {
    auto key = map.next_key();
    if (!key) {
      visited = std::unexpected(key.error());
      break;
    }
    if (!*key) break;
    if (++members > 1) {
      if (auto r = map.skip_value(); !r) {
        visited = r;
        break;
      }
      continue;
    }
    word.assign(**key);
    auto read = map.next_value([&](Deserializer&) -> Result<void> {
      int p = parse_whitespace();
      if (p == 'n') {
        eat();
        return parse_ident("ull");
      }
      if (p == '[' || p == '{') {
        not_unit = errors::invalid_type(p == '[' ? Unexpected::seq() : Unexpected::map(), "unit");
        return ignore_value();
      }
      not_unit = peek_invalid_type("unit");
      return {};
    });
    if (!read) {
      visited = read;
      break;
    }
  }
  leave();
  auto closed = end_map();
  if (!visited) return std::unexpected(visited.error());
  if (!closed) return std::unexpected(closed.error());
  if (members != 1) return std::unexpected(errors::invalid_value(Unexpected::map(), "map with a single key"));
  auto index = match_word(word, words);
  if (!index) return index;
  if (not_unit) return std::unexpected(*not_unit);
  return index;
}

}  // namespace internal

Result<std::string> value_form_text(std::string_view text) {
  internal::TextDeserializer de(text);
  std::string out;
  // The value form is seldom longer than its text; one block spares the
  // copies a growing string makes.
  out.reserve(text.size());
  if (auto r = de.write_value_form(out); !r) return std::unexpected(r.error());
  if (auto r = de.end(); !r) return std::unexpected(r.error());
  return out;
}

Result<void> read_value_form_text(std::string_view value_form, ReadFn read_fn) {
  internal::TextDeserializer de(value_form, internal::TextRules::ValueTree);
  if (auto r = read_fn(de); !r) return r;
  return de.end();
}

}  // namespace larkpin::json
