// Building a JsonValue from any deserializer: the generic JSON reading of
// every format (JSON text, MessagePack, CBOR). Each value is filled where
// it stays: an array's elements and an object's members are read straight
// into their slots.
#pragma once

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "format/json/json_value.h"
#include "format/record/visitor.h"

namespace ww::json {

// A new member of `*out` with the key read, its value to follow. The first
// key of an object must be text; later keys are read as strings, which also
// take UTF-8 bytes.
inline void add_member(JsonValue::Object& out, std::string_view key) {
  out.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
}
struct FirstKeyVisitor : rec::Visitor<FirstKeyVisitor, bool> {
  static constexpr bool kBorrowsStr = true;  // the key is classified, then copied
  JsonValue::Object* out;
  std::string expecting() const { return "a string key"; }
  Result<bool> visit_str(rec::Ctx, std::string_view v) {
    add_member(*out, v);
    return true;
  }
};
struct KeyVisitor : rec::Visitor<KeyVisitor, bool> {
  JsonValue::Object* out;
  std::string expecting() const { return "a string"; }
  Result<bool> visit_str(rec::Ctx, std::string_view v) {
    add_member(*out, v);
    return true;
  }
  Result<bool> visit_bytes(rec::Ctx c, std::string_view v) {
    if (!is_valid_utf8(v)) return refuse_value(c, rec::Unexpected::of(rec::Unexpected::Kind::Bytes));
    add_member(*out, v);
    return true;
  }
};

// Reads any value into `*out` (null on entry). `Sorted`: objects in
// ascending key order, last repeat wins; otherwise members stay in input
// order with their repeats (the buffered form of a record tagged by a
// member inside it).
template <bool Sorted>
struct JsonValueInto : rec::Visitor<JsonValueInto<Sorted>, bool> {
  JsonValue* out;
  explicit JsonValueInto(JsonValue& v) : out(&v) {}
  std::string expecting() const { return "any valid JSON value"; }
  Result<bool> visit_unit(rec::Ctx) { return true; }
  Result<bool> visit_none(rec::Ctx) { return true; }
  template <class D>
  Result<bool> visit_some(rec::Ctx, D& de) { return de.any(JsonValueInto{*out}); }
  Result<bool> visit_bool(rec::Ctx, bool v) { return set(JsonValue::boolean(v)); }
  Result<bool> visit_i64(rec::Ctx, std::int64_t v) { return set(JsonValue::i64(v)); }
  Result<bool> visit_u64(rec::Ctx, std::uint64_t v) { return set(JsonValue::u64(v)); }
  Result<bool> visit_f64(rec::Ctx, double v) { return set(JsonValue::f64(v)); }
  Result<bool> visit_wide(rec::Ctx, const rec::WideInt& v) {
    if (v.hi == 0 && !v.negative) return set(JsonValue::u64(v.lo));
    if (v.hi == 0 && v.lo <= static_cast<std::uint64_t>(INT64_MAX)) {
      return set(JsonValue::i64(-1 - static_cast<std::int64_t>(v.lo)));
    }
    return rec::custom("JSON number out of range");
  }
  Result<bool> visit_str(rec::Ctx, std::string_view v) {
    out->emplace_str(v);
    return true;
  }
  template <class S>
  Result<bool> visit_seq(rec::Ctx, S& seq) {
    JsonValue::Array& items = out->emplace_array();
    items.reserve(std::clamp<std::size_t>(seq.size_hint(), 4, 4096));
    for (;;) {
      WW_TRY_ASSIGN(bool more, seq.next([&](auto& de) -> Status {
        return done(de.any(JsonValueInto{items.emplace_back()}));
      }));
      if (!more) break;
    }
    return true;
  }
  template <class M>
  Result<bool> visit_map(rec::Ctx, M& map) {
    JsonValue::Object& members = out->emplace_object();
    members.reserve(std::clamp<std::size_t>(map.size_hint(), 4, 4096));
    for (;;) {
      const bool first = members.empty();
      WW_TRY_ASSIGN(bool more, map.next_key([&](auto& kd) -> Status {
        if (first) return done(kd.str(FirstKeyVisitor{{}, &members}));
        return done(kd.str(KeyVisitor{{}, &members}));
      }));
      if (!more) break;
      WW_TRY(map.next_value([&](auto& de) -> Status { return done(de.any(JsonValueInto{members.back().second})); }));
    }
    if constexpr (Sorted) JsonValue::sort_members(members);
    return true;
  }

 private:
  Result<bool> set(JsonValue v) {
    *out = std::move(v);
    return true;
  }
  static Status done(Result<bool> r) {
    if (!r) return r.take_error();
    return {};
  }
};

// Reads the value ahead into `out`, objects sorted; on failure `out` holds
// a part of the value and is to be dropped.
template <class D>
Status read_json_value_into(D& de, JsonValue& out) {
  auto r = de.any(JsonValueInto<true>{out});
  if (!r) return r.take_error();
  return {};
}

template <class D>
Result<JsonValue> read_json_value(D& de) {
  JsonValue out;
  WW_TRY(read_json_value_into(de, out));
  return out;
}

// The buffered form: members kept in input order, repeats included.
template <class D>
Result<JsonValue> read_buffered(D& de) {
  JsonValue out;
  auto r = de.any(JsonValueInto<false>{out});
  if (!r) return r.take_error();
  return out;
}

}  // namespace ww::json
