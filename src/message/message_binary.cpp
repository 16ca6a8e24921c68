/*
 * Writes a message as MessagePack or CBOR straight from its members, in the shape of its JSON form
 * with every object's keys in ascending byte order. Writer is a visitor over Message::Variant: for
 * a known kind, known() takes the kind's member names and member pointers from
 * msg_kinds::visit_kind, writes the map header, then writes each member that is written, with "t"
 * and its tag in its sorted place. An unknown message's compact text is transcoded as it stands,
 * and a batch's messages are visited in turn through member(const Message&).
 */
#include "message/message_binary.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "diff/patch_write_binary.h"
#include "format/binary/json_transcode.h"
#include "format/cbor/cbor_writer.h"
#include "format/msgpack/msgpack_writer.h"
#include "message/known_kinds.h"
#include "message/message.h"
#include "value/value_write_binary.h"

namespace ww {
namespace {

// The members of a kind named kNames, with "t" as one more name at the end,
// in ascending byte order of the names: how a generic JSON value holds the
// message's object.
template <const auto& kNames>
constexpr auto members_by_name() {
  // Index kNames.size() stands for "t", so names {"id","rev","value"} give n = 4.
  constexpr std::size_t n = kNames.size() + 1;
  std::array<std::size_t, n> order{};
  const auto name = [](std::size_t i) { return i == kNames.size() ? std::string_view("t") : kNames[i]; };
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t i = 1; i < n; ++i) {
    // Compile-time insertion sort of indices: for {"id","rev","value"} plus "t" the order is {0,
    // 1, 3, 2}, that is id, rev, t, value.
    for (std::size_t j = i; j > 0 && name(order[j]) < name(order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  }
  return order;
}

// A message in the shape of its JSON form, in the format that W writes.
template <class W, class Out>
struct Writer {
  Out& out;

  void member(std::uint64_t v) { W::put_uint(out, v); }
  void member(const std::string& v) { W::put_str(out, v); }
  void member(const Value& v) { write_value_binary<W>(v, out); }
  void member(const CompactJson& v) { binary::compact_json_to_bytes<W>(v.text(), out); }
  void member(const Patch& p) { write_patch_binary<W, FieldOrder::ByName>(p, out); }
  template <class T>
  void member(const std::vector<T>& items) {
    W::put_array_header(out, items.size());
    for (const T& item : items) member(item);
  }
  void member(const Message& m) { std::visit(*this, m.v); }
  // Absent is null (the one optional member that is always written).
  template <class T>
  void member(const std::optional<T>& v) {
    if (v) {
      member(*v);
    } else {
      W::put_null(out);
    }
  }

  template <class M, const auto& kNames, std::size_t kTag, auto... kMembers>
  void known(const M& m) {
    constexpr auto kMemberList = std::make_tuple(kMembers...);
    // The header comes before the entries, so this count (one for "t", plus each member that
    // written<> accepts) must match what the loop below writes.
    const std::size_t count = 1 + (std::size_t{0} + ... + (msg_kinds::written<kMembers>(m) ? 1 : 0));
    W::put_map_header(out, count);
    constexpr auto kOrder = members_by_name<kNames>();
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      (
          [&] {
            constexpr std::size_t i = kOrder[J];
            if constexpr (i == kNames.size()) {
              W::put_str(out, "t");
              W::put_str(out, msg_kinds::kTags[kTag]);
            } else {
              constexpr auto kMember = std::get<i>(kMemberList);
              // The same test as in the count, so the map's length stays right.
              if (!msg_kinds::written<kMember>(m)) return;
              W::put_str(out, kNames[i]);
              member(m.*kMember);
            }
          }(),
          ...);
    }(std::make_index_sequence<kOrder.size()>{});
  }

  template <class M>
  void operator()(const M& m) {
    constexpr std::size_t kind = msg_kinds::IndexOf<M>::value;
    msg_kinds::visit_kind(kind, [&]<class K, const auto& kNames, auto... kMembers>() {
      // The is_same_v guard instantiates known<> only for the kind that M is.
      if constexpr (std::is_same_v<K, M>) known<M, kNames, kind, kMembers...>(m);
    });
  }
  // This non-template overload is chosen over operator()<M> for an unknown message.
  void operator()(const msg::Unknown& m) { member(m.value); }
};

}  // namespace

void write_message_msgpack(const Message& m, std::string& out) {
  // Appends to `out`; nothing already there is cleared.
  std::visit(Writer<msgpack::Writer, std::string>{out}, m.v);
}

void write_message_cbor(const Message& m, std::string& out) { std::visit(Writer<cbor::Writer, std::string>{out}, m.v); }

}  // namespace ww
