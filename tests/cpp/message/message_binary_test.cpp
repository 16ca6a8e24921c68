// The direct readers of known messages from MessagePack and CBOR against
// the generic road (read the whole item as a JsonValue, then classify), on
// random messages written in either format with the oddities the direct
// readers must leave to the generic road: repeats, unknown members, members
// of another kind, wrong types, NaN, keys as bytes, deep nesting, bad
// UTF-8, bytes cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <algorithm>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec_kind.h"
#include "format/cbor/cbor_json.h"
#include "format/cbor/cbor_writer.h"
#include "format/debug_text.h"
#include "format/msgpack/msgpack_json.h"
#include "format/msgpack/msgpack_writer.h"
#include "hex_bytes.h"
#include "message/known_kinds.h"
#include "message/message.h"
#include "message/message_binary.h"

namespace ww {
namespace {

// The reference result: the format's own reader turns the whole item into a JsonValue, then
// Message::classify decides. The direct reader and Message::decode are compared against this,
// error text included.
Result<Message> generic_road(std::string_view bytes, CodecKind kind) {
  auto value = kind == CodecKind::MessagePack ? msgpack::read_json_value(bytes) : cbor::read_json_value(bytes);
  if (!value.ok()) return value.take_error();
  auto m = Message::classify(value.take());
  // Only a CBOR classification failure goes on, rewrapped as a format error around the debug text
  // of the classify error. A MessagePack result, good or bad, and a CBOR success come back
  // unchanged.
  if (m.ok() || kind == CodecKind::MessagePack) return m;
  return Error::format("Semantic(None, " + debug_str(m.error().text()) + ")");
}

// Random messages in the format that W writes, each piece built on its own
// so that members can be shuffled, repeated or dropped.
template <class W>
class Gen {
 public:
  // The seed fixes the whole stream, so a failing input comes back on each rerun with the same
  // seed.
  explicit Gen(unsigned seed) : rng_(seed) {}

  // A message of a known kind, its members drawn from the table of kinds
  // (any of them missing now and then, optional ones absent or null).
  std::string message(int depth) {
    // About one item in thirty is free-form data rather than a known kind, so the readers also see
    // top-level items that are no message at all.
    if (odd(30)) return json(depth);
    const std::size_t kind = pick_index(msg_kinds::kCount);
    // One tag in thirty is a name no kind has, or a known name in the wrong case; either road must
    // reject it.
    const std::string tag = odd(30) ? pick({"ping", "Ack"}) : std::string(msg_kinds::kTags[kind]);
    Members members;
    // visit_kind hands the lambda the kind's type, its member names and its member pointers. The
    // fold runs once per member, in order, and i advances in step, so each pointer's type picks
    // what add writes under the matching name.
    msg_kinds::visit_kind(kind, [&]<class M, const auto& kNames, auto... kMembers>() {
      std::size_t i = 0;
      (add<std::remove_cvref_t<decltype(std::declval<M&>().*kMembers)>>(members, kNames[i++], depth), ...);
    });
    // One tag in sixty is a number rather than text, a tag of the wrong type.
    members.emplace_back(text("t"), odd(60) ? number() : text(tag));
    if (odd(20)) members.emplace_back(text(odd(2) ? "t" : "id"), odd(2) ? text(tag) : number());  // a repeat
    if (odd(20)) members.emplace_back(text(odd(2) ? "zz" : "value"), json(0));  // unknown, or of another kind
    // The keys are always sorted or shuffled, so "t" is not always first for the readers.
    return map(std::move(members), true);
  }

  // True with chance 1 in one_in. It is public so the driver draws its own mutations from the same
  // stream.
  bool odd(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(rng_) == 1; }

 private:
  using Members = std::vector<std::pair<std::string, std::string>>;

  template <class T>
  void add(Members& members, std::string_view name, int depth) {
    if (odd(60)) return;  // a required member missing
    if constexpr (msg_kinds::is_optional<T>) {
      if (odd(3)) return;
      // When present, an optional member is null one time in four; otherwise it holds its inner
      // type.
      members.emplace_back(text(name), odd(4) ? null() : member<typename T::value_type>(depth));
    } else {
      members.emplace_back(text(name), member<T>(depth));
    }
  }
  template <class T>
  std::string member(int depth) {
    if constexpr (std::is_same_v<T, std::uint64_t>) return number();
    if constexpr (std::is_same_v<T, std::string>) return str();
    if constexpr (std::is_same_v<T, Value>) return value(0);
    if constexpr (std::is_same_v<T, CompactJson>) return json(0);
    if constexpr (std::is_same_v<T, Patch>) return patch();
    if constexpr (std::is_same_v<T, std::vector<CompactJson>>) return list();
    if constexpr (std::is_same_v<T, std::vector<Message>>) {
      std::vector<std::string> msgs;
      // Above depth 5 a batch is empty, which bounds recursion. Below that it holds up to three
      // nested messages.
      for (int i = 0, n = depth > 5 ? 0 : pick_index(4); i < n; ++i) msgs.push_back(message(depth + 1));
      return array(msgs);
    }
    return {};
  }

  // Uniform over 0 to n - 1.
  int pick_index(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string pick(std::initializer_list<const char*> items) { return *(items.begin() + pick_index(items.size())); }

  static std::string text(std::string_view s) {
    std::string out;
    W::put_str(out, s);
    return out;
  }
  static std::string null() {
    std::string out;
    W::put_null(out);
    return out;
  }
  static std::string array(const std::vector<std::string>& items) {
    std::string out;
    W::put_array_header(out, items.size());
    for (const std::string& item : items) out += item;
    return out;
  }
  // Keys in byte order (as the writers of this system put them), or in any.
  std::string map(Members members, bool shuffle) {
    if (shuffle && odd(2)) {
      std::shuffle(members.begin(), members.end(), rng_);
    } else {
      // This compares encoded keys, so the length in a short text's head orders shorter keys
      // first, for example "t" before "id". The sort is stable, so a repeated key keeps its place
      // after the earlier one, and "last counts" still holds.
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::string out;
    W::put_map_header(out, members.size());
    for (const auto& [k, v] : members) out += k + v;
    return out;
  }
  std::string number() {
    std::string out;
    // 29 times in 30 this is a plain unsigned. Otherwise it is one of five wrong values: negative,
    // float, numeric text, null or NaN.
    switch (odd(30) ? pick_index(5) : 5) {
      case 0: W::put_int(out, -1); break;
      case 1: W::put_f64(out, 1.0); break;
      case 2: W::put_str(out, "7"); break;
      case 3: W::put_null(out); break;
      case 4: W::put_f64(out, std::nan("")); break;
      // A random shift of 0 to 63 bits spreads the magnitude, so unsigned heads of every width
      // appear; a shift of 63 leaves 0 or 1.
      default: W::put_uint(out, std::uniform_int_distribution<std::uint64_t>()(rng_) >> pick_index(64));
    }
    return out;
  }
  // A byte string: a list where the reader of records takes one, never JSON.
  static std::string bytes(std::string_view b) {
    std::string out;
    // MessagePack bin 8 has the byte count in a byte of its own. The CBOR byte-string head carries
    // the count itself, which holds only for counts below 24, as all callers here pass.
    if constexpr (std::is_same_v<W, msgpack::Writer>) {
      out.push_back(static_cast<char>(0xc4));
      out.push_back(static_cast<char>(b.size()));
    } else {
      out.push_back(static_cast<char>(0x40 | b.size()));
    }
    return out + std::string(b);
  }
  std::string str() {
    // One string slot in forty gets a non-string or a malformed string.
    if (odd(40)) {
      switch (pick_index(4)) {
        case 0: return number();
        case 1: return null();
        case 2: return bytes("p");
        default: {
          // A short-text head claiming two bytes, followed by two bytes that are not valid UTF-8.
          std::string bad(1, static_cast<char>(W::kShortStr | 2));
          return bad + "\xc3\x28";  // not UTF-8
        }
      }
    }
    return text(pick({"p", "", "Bj\xc3\xb6rn", "x y"}));
  }
  std::string deep(int n) {
    std::string out;
    // n nested one-element arrays around a null. The callers pick 300 or 1100 levels to test the
    // readers' nesting limit.
    for (int i = 0; i < n; ++i) W::put_array_header(out, 1);
    W::put_null(out);
    return out;
  }
  std::string json(int depth) {
    // Past depth 2 only cases 0 to 3 can be drawn, and none of them recurse, which bounds the
    // depth.
    switch (pick_index(depth > 2 ? 4 : 7)) {
      case 0: return number();
      case 1: return str();
      case 2: {
        std::string out;
        if (odd(2)) W::put_bool(out, true); else W::put_f64(out, odd(2) ? -0.0 : 2.5);
        return out;
      }
      // Mostly a fixed array holding a number and a one-key map. One time in thirty it is a very
      // deep nest instead.
      case 3: return odd(30) ? deep(odd(2) ? 300 : 1100) : array({number(), map({{text("b"), number()}}, false)});
      case 4: {
        Members m{{text("k"), json(depth + 1)}, {text("a"), json(depth + 1)}};
        if (odd(5)) m.emplace_back(text("k"), number());  // a repeated key: the last counts
        // The key is a byte string. Since the CBOR byte-string head sorts below the text heads,
        // the map sort puts it first.
        if (odd(20)) m.emplace_back(bytes("z"), number());  // a key as bytes
        return map(std::move(m), true);
      }
      case 5: return array({json(depth + 1), json(depth + 1)});
      default: return list();
    }
  }
  // Past depth 2, json cannot recurse, so the list stays shallow; one list in twenty is null.
  std::string list() { return odd(20) ? null() : array({json(3), json(3)}); }
  // A one-member map {kind: payload}, the tagged shape used for values, ops and path steps.
  std::string one(const char* kind, std::string payload) { return map({{text(kind), std::move(payload)}}, false); }
  std::string value(int depth) {
    switch (pick_index(depth > 2 ? 5 : 8)) {
      // Null written three ways: bare text, a map to null, or a map to an empty map.
      case 0: return odd(3) ? text("Null") : one("Null", odd(2) ? null() : map({}, false));
      case 1: {
        std::string n;
        // A float payload under "Int" tests a wrong numeric type.
        if (odd(4)) W::put_f64(n, 1.5); else W::put_int(n, odd(2) ? -3 : 4);
        return one("Int", n);
      }
      case 2: {
        std::string f;
        // A NaN, or an unsigned 1 where a float is expected.
        if (odd(5)) W::put_f64(f, std::nan("")); else if (odd(3)) W::put_uint(f, 1); else W::put_f64(f, -0.5);
        return one("Float", f);
      }
      case 3: return one("Str", str());
      case 4: return one("Submodel", number());
      // An empty byte string in place of the list, one time in twenty.
      case 5: return one("List", odd(20) ? bytes("") : array({value(depth + 1), value(depth + 1)}));
      case 6: {
        std::string t;
        W::put_bool(t, true);
        // Two members in one map, so it is not a single-variant value. Along with the lowercase
        // "bool" variant, it must be refused.
        if (odd(20)) return map({{text("Int"), number()}, {text("Int"), number()}}, false);
        return one(odd(40) ? "bool" : "Bool", t);
      }
      default: {
        const std::string k = odd(4) ? "a" : "b";
        // When k is "a" the inner map repeats its key.
        return one("Map", map({{text("a"), value(depth + 1)}, {text(k), value(depth + 1)}}, true));
      }
    }
  }
  std::string path() {
    // Each path starts with the "items" key step. Half get an index step, whose number may itself
    // be a wrong type.
    std::vector<std::string> steps{one("Key", text("items"))};
    if (odd(2)) steps.push_back(one("Index", number()));
    return array(steps);
  }
  std::string op() {
    switch (pick_index(6)) {
      case 0: return one("Set", map({{text("path"), path()}, {text("value"), value(0)}}, true));
      case 1: return one("Insert", map({{text("index"), number()}, {text("path"), path()}, {text("value"), value(0)}}, true));
      case 2: {
        Members m{{text("path"), path()}};
        if (odd(8)) m.emplace_back(text("x"), json(0));  // unknown: skipped by either road
        if (odd(30)) m.emplace_back(text("path"), array({}));  // a repeat
        return one("Remove", map(std::move(m), true));
      }
      case 3: return one("RemoveAt", map({{text("index"), number()}, {text("path"), array({})}}, true));
      case 4: {
        std::string n;
        W::put_uint(n, 1);
        // The fields as an array, in declaration order.
        if (odd(3)) return one("Move", array({array({}), n, n}));
        // The map form, keys sorted or shuffled.
        return one("Move", map({{text("from"), n}, {text("path"), array({})}, {text("to"), n}}, true));
      }
      default: return one("Reorder", map({{text("order"), array({number()})}, {text("path"), array({})}}, true));
    }
  }
  std::string patch() {
    std::vector<std::string> ops;
    // Zero to three ops.
    for (int i = 0, n = pick_index(4); i < n; ++i) ops.push_back(op());
    return map({{text("ops"), array(ops)}, {text("rev"), number()}}, true);
  }

  std::mt19937 rng_;
};

// Each of 10000 generated messages is sometimes cut short or given a trailing byte. The direct
// reader may decline with nullopt. When it accepts, the generic road must succeed with an equal
// message, by JSON and by ==. Message::decode must always match the generic road exactly, in value
// or in error text.
template <class W>
void agree_with_generic_road(CodecKind kind, unsigned seed) {
  Gen<W> gen(seed);
  int direct = 0;
  const int total = 10000;
  for (int i = 0; i < total; ++i) {
    std::string bytes = gen.message(0);
    // Halving usually cuts inside an item, so the readers hit end of input.
    if (gen.odd(50)) bytes.resize(bytes.size() / 2);
    if (gen.odd(20)) bytes += "\x01";  // what follows the item is ignored
    Result<Message> generic = generic_road(bytes, kind);
    std::optional<Message> fast =
        kind == CodecKind::MessagePack ? read_message_msgpack(bytes) : read_message_cbor(bytes);
    if (fast) {
      ++direct;
      ASSERT_TRUE(generic.ok()) << test_bytes::hex(bytes) << "\n" << generic.error().text();
      // Both the JSON text and == are checked, so a difference either one misses still fails.
      ASSERT_EQ(fast->to_json(), generic->to_json()) << test_bytes::hex(bytes);
      ASSERT_TRUE(*fast == *generic) << test_bytes::hex(bytes);
    }
    // Through the public entry point: the same message or the same error.
    Result<Message> got = Message::decode(bytes, kind);
    ASSERT_EQ(got.ok(), generic.ok()) << test_bytes::hex(bytes);
    if (got.ok()) {
      ASSERT_EQ(got->to_json(), generic->to_json()) << test_bytes::hex(bytes);
    } else {
      ASSERT_EQ(got.error().text(), generic.error().text()) << test_bytes::hex(bytes);
    }
  }
  // Most of the stream is plain known messages, which the direct reader takes.
  EXPECT_GT(direct, total / 4);
}

// Each format gets its own fixed seed, so the two streams differ.
TEST(MessageBinary, MsgpackAgreesWithTheGenericRoad) { agree_with_generic_road<msgpack::Writer>(CodecKind::MessagePack, 7); }

TEST(MessageBinary, CborAgreesWithTheGenericRoad) { agree_with_generic_road<cbor::Writer>(CodecKind::Cbor, 8); }

TEST(MessageBinary, WrittenMessagesReadDirectly) {
  // One message of each kind, plus a batch holding items that are not known messages. Each must
  // come back through both formats and the direct readers to exactly this text, so each text is
  // written as to_json writes it.
  const char* texts[] = {
      R"({"t":"snapshot","id":1,"type":"Doc","rev":2,"value":{"Map":{"a":{"List":[{"Int":-1},"Null",{"Float":0.5}]},"b":{"Submodel":3},"c":{"Str":"é"},"d":{"Bool":false}}}})",
      R"({"t":"crdt_snapshot","id":1,"type":"Doc","rev":0,"value":"Null","spec":null,"state":{"b":[1,-2,0.5]}})",
      R"({"t":"patch","id":1,"patch":{"rev":3,"ops":[{"Set":{"path":[{"Key":"a"},{"Index":0}],"value":{"Int":1}}},{"Remove":{"path":[]}},{"Insert":{"path":[],"index":0,"value":"Null"}},{"RemoveAt":{"path":[],"index":1}},{"Move":{"path":[],"from":0,"to":1}},{"Reorder":{"path":[],"order":[1,0]}}]},"proposal":"p"})",
      R"({"t":"crdt","id":1,"rev":5,"ops":[{"kind":"x"}],"effect":{"a":1},"proposal":"p"})",
      R"({"t":"ack","id":1,"rev":2,"proposal":"p"})",
      R"({"t":"reject","id":1,"rev":2,"error":"e","proposal":"p","crdt_ops":[]})",
      R"({"t":"awareness","id":3,"peer":"q","state":null})",
      R"({"t":"batch","msgs":[{"t":"ack","id":1,"rev":1,"proposal":"a"},{"kind":"x"},[1],{"t":"batch","msgs":[]}]})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Result<Message> m = Message::from_json(text);
    ASSERT_TRUE(m.ok());
    std::optional<Message> mp = read_message_msgpack(m->encode(CodecKind::MessagePack));
    std::optional<Message> cb = read_message_cbor(m->encode(CodecKind::Cbor));
    ASSERT_TRUE(mp.has_value());
    ASSERT_TRUE(cb.has_value());
    EXPECT_EQ(mp->to_json(), text);
    EXPECT_EQ(cb->to_json(), text);
  }
}

}  // namespace
}  // namespace ww
