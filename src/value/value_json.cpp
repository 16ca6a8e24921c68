/*
 * Converts Values to and from their tagged JSON form, in which Null is the bare string "Null" and
 * every other kind is a one-member object from the kind's name to its payload. write_value_json
 * appends that text recursively into one caller-owned string, and value_to_json_value builds the
 * same shape as a JsonValue tree. Text and raw bytes are both read by read_value_text_whole, with
 * its flag set for bytes so their strings are checked as UTF-8. A JsonValue tree is read by the
 * general reader through a ValueDe.
 */
#include "value/value_json.h"

#include "format/json/json_value.h"
#include "format/json/json_writer.h"
#include "format/json/text_de.h"
#include "format/json/value_de.h"
#include "value/value_read.h"
#include "value/value_text_read.h"

namespace ww {

using namespace std::string_view_literals;

// Null and Bool write their whole form and return. Every other case breaks, so the single brace at
// the end closes its one-member object: Int 5 gives {"Int": then 5 then }, which is {"Int":5}.
void write_value_json(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Null: out.append("\"Null\""sv); return;
    case Value::Kind::Bool: out.append(v.as_bool() ? "{\"Bool\":true}"sv : "{\"Bool\":false}"sv); return;
    case Value::Kind::Int:
      out.append("{\"Int\":"sv);
      json::append_i64(v.as_int(), out);
      break;
    case Value::Kind::Float:
      out.append("{\"Float\":"sv);
      json::append_f64(v.as_float(), out);
      break;
    case Value::Kind::Str:
      out.append("{\"Str\":"sv);
      json::append_str(v.as_str(), out);
      break;
    case Value::Kind::List: {
      out.append("{\"List\":["sv);
      // Each element is written by recursion into the same string, so nesting depth follows the
      // Value's own depth.
      json::append_list(v.as_list(), out, [&](const Value& e) { write_value_json(e, out); });
      out.push_back(']');
      break;
    }
    case Value::Kind::Map: {
      out.append("{\"Map\":{"sv);
      json::append_list(v.as_map(), out, [&](const auto& member) {
        json::append_str(member.first, out);
        out.push_back(':');
        write_value_json(member.second, out);
      });
      // This brace closes the member object; the one at the end closes the tagged object, so an
      // empty map gives {"Map":{}}.
      out.push_back('}');
      break;
    }
    case Value::Kind::Submodel:
      out.append("{\"Submodel\":"sv);
      json::append_u64(v.as_submodel().id, out);
      break;
  }
  // Reached by every kind except Null and Bool, which returned earlier.
  out.push_back('}');
}

std::string value_to_json(const Value& v) {
  std::string out;
  write_value_json(v, out);
  return out;
}

// Input taken as text, so strings skip the UTF-8 check that the bytes variant asks for.
Result<Value> value_from_json_text(std::string_view text) { return read_value_text_whole(text, false); }

Result<Value> value_from_json_bytes(std::string_view bytes) { return read_value_text_whole(bytes, true); }

JsonValue value_to_json_value(const Value& v) {
  // Wraps a payload as the one-member object {name: payload}, the tree counterpart of the text
  // written above.
  auto tagged = [](const char* name, JsonValue payload) {
    JsonValue::Object o;
    o.emplace_back(name, std::move(payload));
    return JsonValue::object(std::move(o));
  };
  switch (v.kind()) {
    case Value::Kind::Null: return JsonValue::str("Null");
    case Value::Kind::Bool: return tagged("Bool", JsonValue::boolean(v.as_bool()));
    case Value::Kind::Int: return tagged("Int", JsonValue::i64(v.as_int()));
    case Value::Kind::Float: return tagged("Float", JsonValue::f64(v.as_float()));
    case Value::Kind::Str: return tagged("Str", JsonValue::str(v.as_str()));
    case Value::Kind::List: {
      JsonValue::Array items;
      items.reserve(v.as_list().size());
      for (const auto& e : v.as_list()) items.push_back(value_to_json_value(e));
      return tagged("List", JsonValue::array(std::move(items)));
    }
    case Value::Kind::Map: {
      JsonValue::Object members;
      members.reserve(v.as_map().size());
      for (const auto& [k, e] : v.as_map()) members.emplace_back(k, value_to_json_value(e));
      return tagged("Map", JsonValue::object(std::move(members)));
    }
    case Value::Kind::Submodel: return tagged("Submodel", JsonValue::u64(v.as_submodel().id));
  }
  // Only reached when the kind matches none of the cases; a default-constructed JsonValue is
  // returned then.
  return JsonValue();
}

// ValueDe presents the tree as a source for read_value, the same general reader that handles text.
Result<Value> value_from_json_value(const JsonValue& json) {
  json::ValueDe de(json);
  return read_value(de);
}

}  // namespace ww
