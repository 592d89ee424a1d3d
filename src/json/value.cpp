/*
 * Compares numbers and finds, inserts and orders the members of JSON objects. The lookup and the
 * sorted insertion search by halves, so they depend on strictly ascending keys; sort_members sets
 * up that order for one object, and to_sorted applies it through a whole tree. Buffered content
 * must pass through to_sorted before find can be relied on.
 */
#include "json/value.h"

#include <algorithm>
#include <cmath>

namespace larkpin::json {

double Number::as_f64() const {
  switch (kind) {
    case Kind::Unsigned: return static_cast<double>(u);
    case Kind::Signed: return static_cast<double>(i);
    case Kind::Float: return f;
  }
  return f;
}

// The kind counts as part of the value: unsigned 1 and float 1.0 differ. Two NaNs compare equal
// here, so a number always equals itself.
bool Number::operator==(const Number& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Unsigned: return u == other.u;
    case Kind::Signed: return i == other.i;
    case Kind::Float: return f == other.f || (std::isnan(f) && std::isnan(other.f));
  }
  return false;
}

Value Value::f64(double v) {
  if (!std::isfinite(v)) return Value();
  return Value(Number::from_float(v));
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return std::string_view(m.first) < k; });
  if (it == members.end() || it->first != key) return nullptr;
  // Points into the member vector, so a later insertion or sort can leave it dangling.
  return &it->second;
}

void Value::insert_sorted(std::string key, Value value) {
  Object& members = as_object();
  // Values are usually built in key order, so look at the end first.
  if (members.empty() || members.back().first < key) {
    members.emplace_back(std::move(key), std::move(value));
    return;
  }
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, const std::string& k) { return m.first < k; });
  if (it != members.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members.emplace(it, std::move(key), std::move(value));
  }
}

void sort_members(Object& members) {
  auto ascending = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Objects written by this program are already in value form.
  auto out_of_order = std::adjacent_find(members.begin(), members.end(),
                                         [](const Member& a, const Member& b) { return !(a.first < b.first); });
  // The search also stops at equal neighbours, so finding none proves there are no repeats to drop
  // either.
  if (out_of_order == members.end()) return;
  std::stable_sort(members.begin(), members.end(), ascending);
  // Equal keys now stand together in text order; the last of each run stays.
  auto kept = members.begin();
  // With a:1, a:2, b:3 the first run ends at a:2, which moves to slot 0; b:3 moves to slot 1, and
  // the third slot is erased.
  for (auto run = members.begin(); run != members.end();) {
    auto last = run;
    while (std::next(last) != members.end() && std::next(last)->first == run->first) ++last;
    // Moving a member onto itself could lose its contents.
    if (kept != last) *kept = std::move(*last);
    ++kept;
    run = std::next(last);
  }
  members.erase(kept, members.end());
}

Value to_sorted(Value content) {
  if (content.is_array()) {
    for (Value& element : content.as_array()) element = to_sorted(std::move(element));
    return content;
  }
  if (!content.is_object()) return content;
  for (Member& member : content.as_object()) member.second = to_sorted(std::move(member.second));
  sort_members(content.as_object());
  return content;
}

}  // namespace larkpin::json
