#include "message/message.h"

#include <array>

#include "diff/patch_json.h"
#include "diff/patch_read.h"
#include "format/cbor/cbor_json.h"
#include "format/debug_text.h"
#include "format/json/json_value_read.h"
#include "format/msgpack/msgpack_json.h"
#include "format/json/json_writer.h"
#include "format/json/text_de.h"
#include "format/json/value_de.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "message/known_kinds.h"
#include "message/message_binary.h"
#include "message/message_text.h"
#include "value/value_json.h"

namespace ww {
namespace {

// ---- reading: each known kind is a record read from the parsed object ----
//
// Members are met in key order (the object is parsed, so its keys are
// sorted and unique), each read at once with its own errors; "t" and unknown
// members are skipped; then the first required member that is missing, in
// declaration order, fails. A member's C++ type says how it is read, and an
// optional member (std::optional) is not required and reads null as absent.

Result<Message> classify_parsed(const JsonValue& v);

Status read_member(json::ValueDe& de, std::uint64_t& out) { return rec::assign(out, rec::read_u64(de)); }
Status read_member(json::ValueDe& de, std::string& out) { return rec::assign(out, rec::read_string(de)); }
Status read_member(json::ValueDe& de, Value& out) { return rec::assign(out, read_value(de)); }
Status read_member(json::ValueDe& de, Patch& out) { return rec::assign(out, read_patch(de)); }
// Free-form JSON, kept as the compact text of what was parsed.
Status read_member(json::ValueDe& de, CompactJson& out) {
  out = CompactJson(de.value());
  return {};
}
Status read_member(json::ValueDe& de, std::vector<CompactJson>& out) {
  return rec::assign(
      out, rec::read_list<CompactJson>(de, [](json::ValueDe& d) -> Result<CompactJson> { return CompactJson(d.value()); }));
}
Status read_member(json::ValueDe& de, std::vector<Message>& out) {
  return rec::assign(
      out, rec::read_list<Message>(de, [](json::ValueDe& d) { return classify_parsed(d.value()); }));
}
// Null is absent; a member is met once, so `out` is still empty then.
template <class T>
Status read_member(json::ValueDe& de, std::optional<T>& out) {
  if (de.value().is_null()) return {};
  return read_member(de, out.emplace());
}

// The record of kind M whose members, in declaration order, are kMembers
// named kNames.
template <class M, const auto& kNames, auto... kMembers>
Result<Message> read_kind(const JsonValue& object) {
  static_assert(kNames.size() == sizeof...(kMembers));
  // No expecting text: a known message is always an object, never refused
  // as a whole nor short of elements.
  static constexpr rec::RecordShape kShape{.fields = kNames, .required = msg_kinds::required_members<kMembers...>()};
  M m;
  json::ValueDe de(object);
  WW_TRY(rec::read_fields(
      de, kShape, rec::fields([&m](json::ValueDe& d) { return read_member(d, m.*kMembers); }...)));
  return Message(std::move(m));
}

Result<Message> classify_parsed(const JsonValue& v) {
  if (v.is(JsonValue::Kind::Object)) {
    const JsonValue* t = v.find("t");
    if (t && t->is(JsonValue::Kind::Str)) {
      const std::size_t k = msg_kinds::find_tag(t->as_str());
      if (k != msg_kinds::kNone) {
        return msg_kinds::visit_kind(k, [&]<class M, const auto& kNames, auto... kMembers>() {
          return read_kind<M, kNames, kMembers...>(v);
        });
      }
    }
  }
  return Message(msg::Unknown{CompactJson(v)});
}

// ---- writing ----

// A known message: "t" first, then its members in declaration order, an
// absent optional one left out (but for the one written as null).
struct Writer {
  std::string& out;

  void member(std::uint64_t v) { json::append_u64(v, out); }
  void member(const std::string& v) { json::append_str(v, out); }
  void member(const Value& v) { write_value_json(v, out); }
  void member(const CompactJson& v) { write_json(v, out); }
  void member(const Patch& p) { write_patch_json(p, out); }
  void member(const Message& m) { m.write_json(out); }
  template <class T>
  void member(const std::vector<T>& items) {
    json::append_array(items, out, [&](const T& item) { member(item); });
  }
  template <class T>
  void member(const std::optional<T>& v) {
    if (v) {
      member(*v);
    } else {
      out.append("null");
    }
  }

  template <class M, const auto& kNames, std::size_t kTag, auto... kMembers>
  void known(const M& m) {
    out.append("{\"t\":");
    json::append_str(msg_kinds::kTags[kTag], out);
    std::size_t i = 0;
    (
        [&] {
          const std::string_view name = kNames[i++];
          if (!msg_kinds::written<kMembers>(m)) return;
          out.push_back(',');
          json::append_str(name, out);
          out.push_back(':');
          member(m.*kMembers);
        }(),
        ...);
    out.push_back('}');
  }

  template <class M>
  void operator()(const M& m) {
    constexpr std::size_t kind = msg_kinds::IndexOf<M>::value;
    msg_kinds::visit_kind(kind, [&]<class K, const auto& kNames, auto... kMembers>() {
      if constexpr (std::is_same_v<K, M>) known<M, kNames, kind, kMembers...>(m);
    });
  }
  void operator()(const msg::Unknown& m) { ww::write_json(m.value, out); }
};

}  // namespace

Result<Message> Message::classify(const JsonValue& v) { return classify_parsed(v); }

Result<Message> Message::classify(JsonValue&& v) { return classify_parsed(v); }

Result<Message> Message::from_json(std::string_view text) { return read_text(text, false); }

Result<Message> Message::read_text(std::string_view text, bool validate_utf8) {
  // A message usually reads straight into its members (or, unknown, into
  // its compact text); anything that reader does not take goes the generic
  // road, which alone words errors.
  if (std::optional<Message> direct = read_message_text(text, validate_utf8)) return std::move(*direct);
  json::TextDe de(text, validate_utf8);
  WW_TRY_ASSIGN(JsonValue v, json::read_json_value(de));
  WW_TRY_ASSIGN(Message m, classify(std::move(v)));
  WW_TRY(de.end());
  return m;
}

void Message::write_json(std::string& out) const { std::visit(Writer{out}, v); }

std::string Message::to_json() const {
  std::string out;
  write_json(out);
  return out;
}


std::string Message::encode(CodecKind kind) const {
  std::string out;
  encode(kind, out);
  return out;
}

void Message::encode(CodecKind kind, std::string& out) const {
  switch (kind) {
    case CodecKind::Json: write_json(out); break;
    case CodecKind::MessagePack: write_message_msgpack(*this, out); break;
    case CodecKind::Cbor: write_message_cbor(*this, out); break;
  }
}

Result<Message> Message::decode(std::string_view bytes, CodecKind kind) {
  switch (kind) {
    case CodecKind::Json: return read_text(bytes, true);
    case CodecKind::MessagePack: {
      // As from JSON text: read directly when it can be, the generic road
      // for the rest and every error.
      if (std::optional<Message> direct = read_message_msgpack(bytes)) return std::move(*direct);
      WW_TRY_ASSIGN(JsonValue v, msgpack::read_json_value(bytes));
      return classify(std::move(v));
    }
    case CodecKind::Cbor: break;
  }
  if (std::optional<Message> direct = read_message_cbor(bytes)) return std::move(*direct);
  WW_TRY_ASSIGN(JsonValue v, cbor::read_json_value(bytes));
  auto m = classify(std::move(v));
  if (!m.ok()) {
    // A shape error reads as the CBOR reader reports one made by its target.
    std::string wrapped = "Semantic(None, ";
    append_debug_str(m.error().text(), wrapped);
    wrapped.push_back(')');
    return Error::format(std::move(wrapped));
  }
  return m;
}

}  // namespace ww
