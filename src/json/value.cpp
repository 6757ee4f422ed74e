#include "json/value.hpp"

#include <algorithm>

namespace quorvet::json {

Value Value::make_object(std::vector<Member> members) {
  normalize_members(members);
  return Value(std::move(members));
}

const Value* Value::find(std::string_view key) const noexcept {
  const auto* members = std::get_if<Object>(&data_);
  if (members == nullptr) return nullptr;
  auto it = std::lower_bound(members->begin(), members->end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == members->end() || it->key != key) return nullptr;
  return &it->value;
}

void normalize_members(Value::Object& members) {
  if (members.size() < 2) return;
  // Objects written by this program come back already in order; sorting them would allocate.
  auto out_of_order = std::adjacent_find(members.begin(), members.end(),
                                         [](const Value::Member& a, const Value::Member& b) { return !(a.key < b.key); });
  if (out_of_order == members.end()) return;
  // A stable sort keeps equal names in input order, so the last of a run is the last given.
  std::stable_sort(members.begin(), members.end(),
                   [](const Value::Member& a, const Value::Member& b) { return a.key < b.key; });
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->key == it->key) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
}

}  // namespace quorvet::json
