/*
 * Explicitly instantiates FlatMap<Value>, so the large-map code from flat_map_runs.h is compiled
 * once here. It also gives each Value kind a name, compares two Values structurally, and renders a
 * Value as debug text; the comparison and the debug text both recurse through lists and maps.
 */
#include "value/value.h"

#include "format/debug_text.h"
#include "format/float_text.h"
#include "format/json/json_writer.h"
#include "value/flat_map_runs.h"

namespace ww {

// What only large maps do, compiled here once.
template class FlatMap<Value>;

const char* kind_name(Value::Kind k) {
  // Indexed by the Kind's declaration order, so these names must stay in step with the enum.
  static constexpr const char* kNames[] = {"Null", "Bool", "Int", "Float", "Str", "List", "Map", "Submodel"};
  return kNames[static_cast<int>(k)];
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::Float: return a.as_float() == b.as_float();
    case Value::Kind::Str: return a.as_str() == b.as_str();
    case Value::Kind::List: return a.as_list() == b.as_list();
    // Maps of equal size are walked in lockstep. Entries come in ascending key order, so equal
    // maps pair up entry by entry, comparing each key and each nested value.
    case Value::Kind::Map: {
      const auto& x = a.as_map();
      const auto& y = b.as_map();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !(i->second == j->second)) return false;
      }
      return true;
    }
    case Value::Kind::Submodel: return a.as_submodel() == b.as_submodel();
  }
  // Reached only for a kind outside the enum, since every listed case returns.
  return false;
}

// Writes the kind name, then the payload in parentheses. Null writes no parentheses, so a list of
// 1 and null reads List([Int(1), Null]).
void append_debug(const Value& v, std::string& out) {
  out.append(kind_name(v.kind()));
  switch (v.kind()) {
    case Value::Kind::Null: return;
    case Value::Kind::Bool: out.append(v.as_bool() ? "(true)" : "(false)"); return;
    case Value::Kind::Int:
      out.push_back('(');
      json::append_i64(v.as_int(), out);
      out.push_back(')');
      return;
    case Value::Kind::Float:
      out.push_back('(');
      append_debug_double(v.as_float(), out);
      out.push_back(')');
      return;
    case Value::Kind::Str:
      out.push_back('(');
      append_debug_str(v.as_str(), out);
      out.push_back(')');
      return;
    case Value::Kind::List: {
      out.append("([");
      json::append_separated(v.as_list(), std::string_view(", "), out, [&](const Value& e) { append_debug(e, out); });
      out.append("])");
      return;
    }
    case Value::Kind::Map: {
      // Each member is written as its quoted key, a colon and the debug text of its value, in the
      // map's key order.
      out.append("({");
      json::append_separated(v.as_map(), std::string_view(", "), out, [&](const auto& member) {
        append_debug_str(member.first, out);
        out.append(": ");
        append_debug(member.second, out);
      });
      out.append("})");
      return;
    }
    case Value::Kind::Submodel:
      out.append("(ModelId(");
      json::append_u64(v.as_submodel().id, out);
      out.append("))");
      return;
  }
}

std::string debug_text(const Value& v) {
  std::string out;
  append_debug(v, out);
  return out;
}

}  // namespace ww
