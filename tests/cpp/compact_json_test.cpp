// Free-form JSON carried as compact text (CompactJson): written to either
// byte format it gives the bytes of the JsonValue it was written from,
// doubles bit for bit (also those that the JSON reader's own scaling does
// not read back from their shortest digits) and nesting deeper than JSON
// text allows; and a message read from bytes writes back the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "format/binary/json_transcode.h"
#include "format/binary/json_value_write.h"
#include "format/cbor/cbor_writer.h"
#include "format/json/compact_json.h"
#include "format/msgpack/msgpack_writer.h"
#include "message/message.h"

namespace ww {
namespace {

// Random documents: doubles from random bits, integers of both signs,
// texts that need escapes, objects with several keys, now and then a deep
// nest.
JsonValue doc(std::mt19937_64& rng, int depth) {
  switch (rng() % (depth > 3 ? 5 : 8)) {
    case 0: {
      double d = std::bit_cast<double>(rng());
      return JsonValue::f64(d - d == 0 ? d : 0.5);
    }
    case 1: return JsonValue::i64(static_cast<std::int64_t>(rng()) >> (rng() % 64));
    case 2: return JsonValue::u64(rng());
    case 3: return JsonValue::str(rng() % 2 ? "a\"\\\n\x01\xc3\xa9" : "");
    case 4: return rng() % 2 ? JsonValue() : JsonValue::boolean(rng() % 2);
    case 5: {
      JsonValue::Object members;
      for (int i = 0, n = static_cast<int>(rng() % 20); i < n; ++i) {
        members.emplace_back(std::string(1, static_cast<char>('a' + rng() % 26)), doc(rng, depth + 1));
      }
      return JsonValue::sorted_object(std::move(members));
    }
    case 6: {
      if (rng() % 10 == 0) {
        JsonValue deep = JsonValue::u64(1);
        for (int i = 0; i < 700; ++i) deep = JsonValue::array({std::move(deep)});
        return deep;
      }
      JsonValue::Array items;
      for (int i = 0, n = static_cast<int>(rng() % 30); i < n; ++i) items.push_back(doc(rng, depth + 1));
      return JsonValue::array(std::move(items));
    }
    default: return JsonValue::f64(-0.0);
  }
}

template <class W>
void expect_same_bytes(const JsonValue& v) {
  std::string want;
  binary::write_json_value<W>(v, want);
  std::string got = "prefix";
  binary::compact_json_to_bytes<W>(CompactJson(v).text(), got);
  ASSERT_EQ(got, "prefix" + want) << CompactJson(v).text();
}

TEST(CompactJson, WritesTheBytesOfItsJsonValue) {
  std::mt19937_64 rng(19);
  for (int i = 0; i < 300; ++i) {
    const JsonValue v = doc(rng, 0);
    expect_same_bytes<msgpack::Writer>(v);
    expect_same_bytes<cbor::Writer>(v);
  }
}

// 1.3927926388013963e-143 reads back, by the JSON reader's scaling, as a
// neighbour of the double it was written from.
TEST(CompactJson, MessagesFromBytesWriteBackTheSameBytes) {
  const double awkward = std::bit_cast<double>(std::uint64_t{0x2245bd5fbb686f68});
  JsonValue::Object state;
  state.emplace_back("x", JsonValue::f64(awkward));
  JsonValue::Object message;
  message.emplace_back("id", JsonValue::u64(1));
  message.emplace_back("state", JsonValue::object(std::move(state)));
  message.emplace_back("t", JsonValue::str("awareness"));
  const JsonValue v = JsonValue::object(std::move(message));
  for (CodecKind kind : {CodecKind::MessagePack, CodecKind::Cbor}) {
    std::string bytes;
    if (kind == CodecKind::MessagePack) {
      binary::write_json_value<msgpack::Writer>(v, bytes);
    } else {
      binary::write_json_value<cbor::Writer>(v, bytes);
    }
    Result<Message> m = Message::decode(bytes, kind);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->encode(kind), bytes);
    EXPECT_EQ(m->to_json(), R"({"t":"awareness","id":1,"state":{"x":1.3927926388013963e-143}})");
  }
}

}  // namespace
}  // namespace ww
