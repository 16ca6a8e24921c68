// Messages read straight from MessagePack and CBOR (see message_binary.h).
// Each member of a known message is read from the bytes by the reader of
// its type over binary::AsJson, which gives what that reader would get from
// the parsed JsonValue of the generic road; free-form members, and unknown
// messages whole, are read into the compact text of that JsonValue.
//
// The kind is named by "t", which in sorted keys comes late, so the members
// are gathered first, each by its name, into slots that every kind draws
// on: a member name has the same type in every kind that has it, but for
// `proposal` (optional text, required in an ack) and `state` (kept as read;
// an awareness message takes null as absent). A member that the kind named
// by "t" does not have was read all the same; the generic road skips it,
// which gives the same message once it has read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "diff/patch_read.h"
#include "format/binary/as_json_de.h"
#include "format/binary/json_emit.h"
#include "format/cbor/cbor_de.h"
#include "format/json/json_value_read.h"
#include "format/msgpack/msgpack_de.h"
#include "format/msgpack/transcode.h"
#include "format/cbor/cbor_transcode.h"
#include "format/record/list.h"
#include "format/record/option.h"
#include "message/known_kinds.h"
#include "message/message.h"
#include "message/message_binary.h"
#include "value/value_read.h"

namespace ww {
namespace {

// Any error here only means "take the generic road": its text is never shown.
Error refused() { return rec::custom("not read directly"); }

// ---- the slots, one per member name ----

inline constexpr std::array<std::string_view, 14> kSlotNames = {
    "id", "type", "rev", "value", "spec", "state", "patch", "proposal", "ops", "effect", "error", "crdt_ops", "peer", "msgs"};
using Slots = std::tuple<std::uint64_t, std::string, std::uint64_t, Value, CompactJson, CompactJson, Patch,
                         std::optional<std::string>, std::vector<CompactJson>, CompactJson, std::string,
                         std::optional<std::vector<CompactJson>>, std::optional<std::string>, std::vector<Message>>;
static_assert(std::tuple_size_v<Slots> == kSlotNames.size());

inline constexpr std::size_t kTagSlot = kSlotNames.size();  // "t"
inline constexpr std::size_t kNoSlot = kTagSlot + 1;

constexpr std::size_t slot_of(std::string_view name) {
  for (std::size_t i = 0; i < kSlotNames.size(); ++i) {
    if (kSlotNames[i] == name) return i;
  }
  return name == "t" ? kTagSlot : kNoSlot;
}

// What the flat passes over free-form members work on, kept for the whole
// message.
using Scratch = binary::EmitScratch;

template <class D>
Result<Message> read_element(D& d, Scratch& scratch);

// The item ahead as compact JSON text, in one flat pass over the bytes
// where that pass takes it; otherwise read as a JsonValue and written.
template <class De>
std::optional<std::size_t> item_to_compact_json(std::string_view bytes, std::size_t depth, std::string& text,
                                                Scratch& scratch) {
  // Free-form members are mostly small: room grows as it is needed.
  constexpr std::size_t kExpected = 64;
  if constexpr (std::is_same_v<De, msgpack::De>) {
    return msgpack::item_to_compact_json(bytes, kExpected, depth, text, &scratch);
  } else {
    return cbor::item_to_compact_json(bytes, kExpected, depth, text, &scratch);
  }
}

template <class D>
Result<CompactJson> read_free(D& d, Scratch& scratch) {
  auto& de = d.inner();
  const std::size_t start = de.position();
  const int depth = de.depth_left();
  std::string text;
  if (depth > 0) {
    if (auto n = item_to_compact_json<std::remove_cvref_t<decltype(de)>>(
            de.input().substr(start), static_cast<std::size_t>(depth), text, scratch)) {
      de.rewind(start + *n);
      return CompactJson::from_text(std::move(text));
    }
  }
  WW_TRY_ASSIGN(JsonValue v, json::read_json_value(de));
  return CompactJson(v);
}

template <class D>
Status read_slot(D& d, Scratch&, std::uint64_t& out) { return rec::assign(out, rec::read_u64(d)); }
template <class D>
Status read_slot(D& d, Scratch&, std::string& out) { return rec::assign(out, rec::read_string(d)); }
template <class D>
Status read_slot(D& d, Scratch&, Value& out) {
  value_read::Scratch scratch;
  return read_value_into(d, out, scratch);
}
template <class D>
Status read_slot(D& d, Scratch&, Patch& out) { return rec::assign(out, read_patch(d)); }
template <class D>
Status read_slot(D& d, Scratch& scratch, CompactJson& out) { return rec::assign(out, read_free(d, scratch)); }
template <class D>
Status read_slot(D& d, Scratch& scratch, std::vector<CompactJson>& out) {
  return rec::assign(out, rec::read_list<CompactJson>(d, [&](auto& e) { return read_free(e, scratch); }));
}
template <class D>
Status read_slot(D& d, Scratch& scratch, std::vector<Message>& out) {
  return rec::assign(out, rec::read_list<Message>(d, [&](auto& e) { return read_element(e, scratch); }));
}
// Null is absent.
template <class D, class T>
Status read_slot(D& d, Scratch& scratch, std::optional<T>& out) {
  return rec::read_option(d, [&](auto& e) -> Result<T> {
    T t;
    WW_TRY(read_slot(e, scratch, t));
    return t;
  }, out);
}

template <class D, std::size_t... I>
Status read_slot_at(D& d, Scratch& scratch, std::size_t slot, Slots& slots, std::index_sequence<I...>) {
  Status s;
  (void)((slot == I ? (s = read_slot(d, scratch, std::get<I>(slots)), true) : false) || ...);
  return s;
}

// ---- from the slots to the members of a kind ----

// A slot of the member's own type: required unless optional.
template <class T>
bool move_member(T& from, bool present, T& to) {
  if (!present && !msg_kinds::is_optional<T>) return false;
  to = std::move(from);
  return true;
}
// `effect`, and `state` of an awareness message: null is absent.
inline bool move_member(CompactJson& from, bool present, std::optional<CompactJson>& to) {
  if (present && !from.is_null()) to = std::move(from);
  return true;
}
// `proposal` of an ack: a text, required.
inline bool move_member(std::optional<std::string>& from, bool present, std::string& to) {
  if (!present || !from) return false;
  to = std::move(*from);
  return true;
}

template <class M, const auto& kNames, auto... kMembers, std::size_t... I>
bool fill(M& m, Slots& slots, std::uint64_t present, std::index_sequence<I...>) {
  return (move_member(std::get<slot_of(kNames[I])>(slots), ((present >> slot_of(kNames[I])) & 1) != 0, m.*kMembers) &&
          ...);
}

Result<Message> build(std::size_t kind, Slots& slots, std::uint64_t present) {
  return msg_kinds::visit_kind(kind, [&]<class M, const auto& kNames, auto... kMembers>() -> Result<Message> {
    M m;
    if (!fill<M, kNames, kMembers...>(m, slots, present, std::make_index_sequence<sizeof...(kMembers)>{})) {
      return refused();
    }
    return Message(std::move(m));
  });
}

// ---- the message object ----

struct SlotName : rec::Visitor<SlotName, std::size_t> {
  [[maybe_unused]] static constexpr bool kBorrowsStr = true;
  std::string expecting() const { return "a member name"; }
  Result<std::size_t> visit_str(rec::Ctx, std::string_view key) { return slot_of(key); }
};

struct TagKind : rec::Visitor<TagKind, std::size_t> {
  std::string expecting() const { return "a known tag"; }
  Result<std::size_t> visit_str(rec::Ctx, std::string_view tag) {
    const std::size_t k = msg_kinds::find_tag(tag);
    if (k == msg_kinds::kNone) return refused();
    return k;
  }
};

// A known message: an object whose members all have slots, none twice, and
// whose "t" names a kind that finds its members there.
struct KnownMessage : rec::Visitor<KnownMessage, Message> {
  Scratch* scratch;
  std::string expecting() const { return "a known message"; }
  template <class Map>
  Result<Message> visit_map(rec::Ctx, Map& map) {
    Slots slots;
    std::uint64_t present = 0;
    std::size_t kind = msg_kinds::kNone;
    for (;;) {
      std::size_t slot = kNoSlot;
      WW_TRY_ASSIGN(bool more, map.next_key([&](auto& kd) -> Status {
        WW_TRY_ASSIGN(slot, kd.str(SlotName{}));
        return {};
      }));
      if (!more) break;
      if (slot == kNoSlot || ((present >> slot) & 1) != 0) return refused();
      present |= std::uint64_t{1} << slot;
      WW_TRY(map.next_value([&](auto& d) -> Status {
        if (slot == kTagSlot) {
          WW_TRY_ASSIGN(kind, d.str(TagKind{}));
          return {};
        }
        return read_slot_at(d, *scratch, slot, slots, std::make_index_sequence<kSlotNames.size()>{});
      }));
    }
    if (kind == msg_kinds::kNone) return refused();
    return build(kind, slots, present);
  }
};

// A message: a known one read directly; anything else, or a known one
// this reader does not take, read again from the same place as compact
// text (or as a JsonValue, where the flat pass does not take it) and
// classified as the generic road does.
template <class D>
Result<Message> read_element(D& d, Scratch& scratch) {
  auto& de = d.inner();
  const std::size_t start = de.position();
  Result<Message> known = d.map(KnownMessage{{}, &scratch});
  if (known.ok()) return known;
  de.rewind(start);
  WW_TRY_ASSIGN(CompactJson v, read_free(d, scratch));
  if (msg_kinds::kind_of_compact(v.text()) != msg_kinds::kNone) return refused();
  return Message(msg::Unknown{std::move(v)});
}

template <class De>
std::optional<Message> read_directly(std::string_view bytes) {
  De de(bytes);
  binary::AsJson<De> d(de);
  Scratch scratch;
  Result<Message> m = read_element(d, scratch);
  if (!m.ok()) return std::nullopt;
  return m.take();
}

}  // namespace

std::optional<Message> read_message_msgpack(std::string_view bytes) { return read_directly<msgpack::De>(bytes); }

std::optional<Message> read_message_cbor(std::string_view bytes) { return read_directly<cbor::De>(bytes); }

}  // namespace ww
