/*
 * Builds, searches, writes and reads JsonValue trees. Object members are kept sorted by key with
 * one member per key. sort_members establishes this order, find depends on it for binary search,
 * and write_json writes members in their stored order, so its output has ascending keys. Both
 * parse entry points go through json::read_whole and differ only in its flag. unexpected_of maps a
 * value to a rec::Unexpected by its kind.
 */
#include "format/json/json_value.h"

#include <algorithm>

#include "format/json/json_value_read.h"
#include "format/json/json_writer.h"
#include "format/json/text_de.h"
#include "format/json/value_de.h"

namespace ww {

JsonValue JsonValue::sorted_object(Object members) {
  sort_members(members);
  return object(std::move(members));
}

// Input that is already strictly ascending is left untouched, because strict order also rules out
// duplicate keys.
void JsonValue::sort_members(Object& members) {
  auto less = [](const Member& a, const Member& b) { return a.first < b.first; };
  bool strictly_sorted = true;
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!(members[i - 1].first < members[i].first)) {
      strictly_sorted = false;
      break;
    }
  }
  if (!strictly_sorted) {
    // Up to 16 members use insertion sort; larger objects use std::stable_sort. Both keep equal
    // keys in input order, which the deduplication below depends on.
    if (members.size() <= 16) {
      // Small objects: a stable insertion sort without a temporary buffer,
      // each member moved out once and the greater ones shifted up behind it.
      for (std::size_t i = 1; i < members.size(); ++i) {
        if (!less(members[i], members[i - 1])) continue;
        Member m = std::move(members[i]);
        std::size_t j = i;
        do {
          members[j] = std::move(members[j - 1]);
          --j;
        } while (j > 0 && less(m, members[j - 1]));
        members[j] = std::move(m);
      }
    } else {
      std::stable_sort(members.begin(), members.end(), less);
    }
    // Keep the last of each run of equal keys.
    std::size_t out = 0;
    // Because the sort is stable, the survivor is the member that came last in the input. For
    // example, b:1, a:2, b:3 sorts to a:2, b:1, b:3 and ends as a:2, b:3.
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      if (out != i) members[out] = std::move(members[i]);
      ++out;
    }
    members.resize(out);
  }
}

// The value must be an object whose members were sorted by sort_members. The result is null when
// the key is absent and points into the object otherwise.
const JsonValue* JsonValue::find(std::string_view key) const {
  const Object& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, std::string_view k) { return std::string_view(m.first) < k; });
  if (it != o.end() && it->first == key) return &it->second;
  return nullptr;
}

void write_json(const JsonValue& v, std::string& out) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: out.append("null"); return;
    case JsonValue::Kind::Bool: out.append(v.as_bool() ? "true" : "false"); return;
    case JsonValue::Kind::U64: json::append_u64(v.as_u64(), out); return;
    case JsonValue::Kind::I64: json::append_i64(v.as_i64(), out); return;
    case JsonValue::Kind::F64: json::append_f64(v.as_f64(), out); return;
    case JsonValue::Kind::Str: json::append_str(v.as_str(), out); return;
    case JsonValue::Kind::Array: {
      json::append_array(v.as_array(), out, [&](const JsonValue& e) { write_json(e, out); });
      return;
    }
    case JsonValue::Kind::Object: {
      // Members are written in their stored order, so keys are not sorted again here.
      out.push_back('{');
      json::append_list(v.as_object(), out, [&](const JsonValue::Member& member) {
        json::append_str(member.first, out);
        out.push_back(':');
        write_json(member.second, out);
      });
      out.push_back('}');
      return;
    }
  }
}

std::string to_json_text(const JsonValue& v) {
  std::string out;
  write_json(v, out);
  return out;
}

Result<JsonValue> parse_json_text(std::string_view text) {
  return json::read_whole(text, false, [](json::TextDe& de) { return json::read_json_value(de); });
}

Result<JsonValue> parse_json_bytes(std::string_view bytes) {
  return json::read_whole(bytes, true, [](json::TextDe& de) { return json::read_json_value(de); });
}

namespace json {

// Scalars keep their value; null maps to Unit, an array to Seq and an object to Map.
rec::Unexpected unexpected_of(const JsonValue& v) {
  using K = rec::Unexpected::Kind;
  switch (v.kind()) {
    case JsonValue::Kind::Null: return rec::Unexpected::of(K::Unit);
    case JsonValue::Kind::Bool: return rec::Unexpected::boolean(v.as_bool());
    case JsonValue::Kind::U64: return rec::Unexpected::unsigned_(v.as_u64());
    case JsonValue::Kind::I64: return rec::Unexpected::signed_(v.as_i64());
    case JsonValue::Kind::F64: return rec::Unexpected::floating(v.as_f64());
    case JsonValue::Kind::Str: return rec::Unexpected::str(v.as_str());
    case JsonValue::Kind::Array: return rec::Unexpected::of(K::Seq);
    case JsonValue::Kind::Object: break;
  }
  return rec::Unexpected::of(K::Map);
}

}  // namespace json
}  // namespace ww
