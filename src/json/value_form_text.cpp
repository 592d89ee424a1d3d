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
#include "json/internal/text_walk.h"
#include "json/number_format.h"
#include "json/writer.h"

namespace larkpin::json {
namespace internal {

namespace {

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

// The compact text of the value form. Members go out as they come; only an
// object whose keys are not already ascending is put in order once it is
// closed. What an open object holds back is the start of each member.
class FormTextBuilder {
 public:
  explicit FormTextBuilder(std::string& out) : out_(out) {}

  void null() { scalar("null"); }
  void boolean(bool b) { scalar(b ? "true" : "false"); }
  void number(const Number& n) {
    separate();
    append_number(out_, n);
  }
  void string(std::string_view s) {
    separate();
    append_json_string(out_, s);
  }
  void begin_array() {
    separate();
    out_ += '[';
    open_.push_back(Open{});
  }
  void end_array() {
    out_ += ']';
    open_.pop_back();
  }
  void begin_object() {
    separate();
    out_ += '{';
    Open object;
    object.object = true;
    object.body = out_.size();
    open_.push_back(std::move(object));
  }
  void key(std::string_view k) {
    Open& object = open_.back();
    if (!object.member_starts.empty()) {
      out_ += ',';
      if (object.ascending && !(std::string_view(object.previous_key) < k)) object.ascending = false;
    }
    if (object.ascending) object.previous_key.assign(k);
    object.member_starts.push_back(out_.size());
    append_json_string(out_, k);
    out_ += ':';
  }
  void end_object() {
    Open& object = open_.back();
    if (!object.ascending) sort_member_texts(out_, object.body, object.member_starts);
    out_ += '}';
    open_.pop_back();
  }

 private:
  struct Open {
    bool object = false;
    std::size_t body = 0;
    std::vector<std::size_t> member_starts;
    std::string previous_key;
    bool ascending = true;
    bool any = false;
  };

  void scalar(std::string_view word) {
    separate();
    out_ += word;
  }
  // A comma before every element of an array but the first.
  void separate() {
    if (open_.empty()) return;
    Open& open = open_.back();
    if (open.object) return;
    if (open.any) out_ += ',';
    open.any = true;
  }

  std::string& out_;
  std::vector<Open> open_;
};

}  // namespace

// The tree counts the elements a record left unread.
Result<void> TextDeserializer::refuse_unread_elements(TextSeqAccess& seq) {
  const std::size_t read = seq.consumed();
  while (true) {
    auto had = seq.next_element([this](Deserializer&) { return skip_value(); });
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
  std::size_t members = 0;
  std::string word;
  std::optional<Error> not_unit;
  auto read = in_brackets('{', [&]() -> Result<void> {
    TextMapAccess map(*this);
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) return {};
      if (++members > 1) {
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      word.assign(**key);
      auto r = map.next_value([&](Deserializer&) -> Result<void> {
        int p = parse_whitespace();
        if (p == 'n') {
          eat();
          return parse_ident("ull");
        }
        if (p == '[' || p == '{') {
          not_unit = errors::invalid_type(p == '[' ? Unexpected::seq() : Unexpected::map(), "unit");
          return skip_value();
        }
        not_unit = peek_invalid_type("unit");
        return {};
      });
      if (!r) return r;
    }
  });
  if (!read) return std::unexpected(read.error());
  if (members != 1) return std::unexpected(errors::invalid_value(Unexpected::map(), "map with a single key"));
  auto index = match_word(word, words);
  if (!index) return index;
  if (not_unit) return std::unexpected(*not_unit);
  return index;
}

// Under the tree's rules a repeated key is refused: the tree would have kept
// only the later value, which a read in text order cannot know. Keys out of
// order are looked up among those before them, up to a point: an object far
// from the value form is left to be read from it.
Result<void> TextDeserializer::keep_key(std::size_t first_of_object, bool& ascending, std::string_view key) {
  constexpr std::size_t kMostKeysLookedUp = 64;
  const std::size_t before = keys_.size() - first_of_object;
  if (before > 0 && !(ascending && keys_.back() < key)) {
    ascending = false;
    if (before > kMostKeysLookedUp) return std::unexpected(errors::custom("object far from the value form"));
    for (std::size_t k = first_of_object; k < keys_.size(); ++k) {
      if (keys_[k] == key) return std::unexpected(errors::duplicate_field(key));
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  const bool in_text = bytes >= p_ && bytes + key.size() <= p_ + n_;
  keys_.push_back(in_text ? key : std::string_view(key_copies_.emplace_back(key)));
  return {};
}

}  // namespace internal

Result<std::string> value_form_text(std::string_view text) {
  internal::TextDeserializer de(text);
  std::string out;
  // The value form is seldom longer than its text; one block spares the
  // copies a growing string makes.
  out.reserve(text.size());
  internal::FormTextBuilder form(out);
  if (auto r = de.walk(form, internal::Walk::Strict); !r) return std::unexpected(r.error());
  if (auto r = de.end(); !r) return std::unexpected(r.error());
  return out;
}

Result<void> read_value_form_text(std::string_view value_form, ReadFn read_fn) {
  internal::TextDeserializer de(value_form, internal::TextRules::ValueTree);
  if (auto r = read_fn(de); !r) return r;
  return de.end();
}

Result<void> read_text_by_tree_rules(std::string_view text, ReadFn read_fn) {
  // Text in value form, or near it, is read in one pass; anything the pass
  // cannot answer as the tree would is read again from the value form.
  if (read_value_form_text(text, read_fn)) return {};
  auto form = value_form_text(text);
  if (!form) return std::unexpected(form.error());
  return read_value_form_text(*form, read_fn);
}

}  // namespace larkpin::json
