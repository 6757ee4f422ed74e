#pragma once
// A JSON value held in memory, as the free-form `details` of an entry needs it: null, booleans,
// numbers kept as u64 / i64 / double by how they were written, strings, arrays, and objects whose
// members are unique and ordered by the UTF-8 bytes of their names. A Value is a plain value:
// copying it copies everything; copies share nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvet::json {

class Value {
 public:
  struct Member;
  using Array = std::vector<Value>;
  // Sorted by key (byte order), keys unique. Build one with make_object() to keep that true.
  using Object = std::vector<Member>;

  enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

  // Defined below, once Member is complete: every constructor may destroy the variant, and so
  // needs the destructor of Object.
  Value() noexcept;
  Value(std::nullptr_t) noexcept;
  explicit Value(bool b) noexcept;
  explicit Value(std::uint64_t n) noexcept;
  explicit Value(std::int64_t n) noexcept;
  explicit Value(double d) noexcept;
  explicit Value(std::string s) noexcept;
  explicit Value(Array a) noexcept;
  explicit Value(Object o) noexcept;

  // Orders the members by name and keeps, for a name given more than once, the last value.
  [[nodiscard]] static Value make_object(std::vector<Member> members);

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::null; }

  // Typed access; the caller checks kind() first.
  [[nodiscard]] bool as_bool() const { return std::get<bool>(data_); }
  [[nodiscard]] std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
  [[nodiscard]] std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  [[nodiscard]] double as_f64() const { return std::get<double>(data_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(data_); }
  [[nodiscard]] const Array& as_array() const { return std::get<Array>(data_); }
  [[nodiscard]] const Object& as_object() const { return std::get<Object>(data_); }

  // The member with this name of an object, or nullptr (also when this is not an object).
  [[nodiscard]] const Value* find(std::string_view key) const noexcept;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // The alternatives' order matches Kind.
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>
      data_;
};

struct Value::Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : data_(b) {}
inline Value::Value(std::uint64_t n) noexcept : data_(n) {}
inline Value::Value(std::int64_t n) noexcept : data_(n) {}
inline Value::Value(double d) noexcept : data_(d) {}
inline Value::Value(std::string s) noexcept : data_(std::move(s)) {}
inline Value::Value(Array a) noexcept : data_(std::move(a)) {}
inline Value::Value(Object o) noexcept : data_(std::move(o)) {}

// Sorts members by name (byte order) and drops all but the last of each name, in place.
void normalize_members(Value::Object& members);

}  // namespace quorvet::json
