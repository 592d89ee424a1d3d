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
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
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

Value to_sorted(Value content) {
  if (content.is_array()) {
    for (Value& element : content.as_array()) element = to_sorted(std::move(element));
    return content;
  }
  if (!content.is_object()) return content;
  Value sorted = Value::empty_object();
  for (Member& member : content.as_object()) {
    sorted.insert_sorted(std::move(member.first), to_sorted(std::move(member.second)));
  }
  return sorted;
}

}  // namespace larkpin::json
