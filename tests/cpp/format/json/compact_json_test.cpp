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
#include "format/binary/json_emit.h"
#include "format/binary/json_value_write.h"
#include "format/cbor/cbor_writer.h"
#include "format/json/compact_json.h"
#include "format/json/compact_json_read.h"
#include "format/json/lexer.h"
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

// Random JSON texts: whitespace between tokens, keys with escapes, repeated
// and unsorted keys, numbers of every form, now and then a fault.
std::string text(std::mt19937_64& rng, int depth) {
  static const char* const kKeys[] = {R"("a")", R"("b")", R"("\u0061")", R"("\"")", R"("")", R"("\ud83d\ude00")",
                                      "\"\xc3\xa9\"", R"("a\n")"};
  static const char* const kScalars[] = {"0", "-0", "1.5e-7", "18446744073709551616", "-9223372036854775809",
                                         "1E400", "true", "null", "false", R"("x\ty")", "01", "[1,]", "tru"};
  const std::string space = rng() % 3 == 0 ? " \n" : "";
  switch (rng() % (depth > 4 ? 1 : 3)) {
    case 0: return kScalars[rng() % (rng() % 10 == 0 ? 13 : 10)];
    case 1: {
      std::string s = "{";
      for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) {
        s += (i ? "," : "") + space + kKeys[rng() % 8] + space + ":" + text(rng, depth + 1);
      }
      return s + space + (rng() % 40 == 0 ? ",}" : "}");
    }
    default: {
      std::string s = "[";
      for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) s += (i ? "," : "") + space + text(rng, depth + 1);
      return s + space + "]";
    }
  }
}

// Where the one-pass reader takes a text, it gives the compact text of the
// JsonValue that the deserializer reads from it; it takes every text that
// the deserializer reads.
TEST(CompactJson, ReadFromTextAsTheJsonValueRoadWritesIt) {
  std::mt19937_64 rng(7);
  binary::EmitScratch scratch;
  for (int i = 0; i < 3000; ++i) {
    std::string t = text(rng, 0);
    if (rng() % 20 == 0) t.resize(rng() % (t.size() + 1));
    for (bool validate : {false, true}) {
      json::Lexer lex(t, validate);
      std::string compact = "prefix";
      const bool taken = json::read_compact_json(lex, compact, rng() % 2 ? &scratch : nullptr) && lex.end().ok();
      Result<JsonValue> v = validate ? parse_json_bytes(t) : parse_json_text(t);
      ASSERT_EQ(taken, v.ok()) << t;
      if (taken) {
        EXPECT_EQ(compact, "prefix" + to_json_text(*v)) << t;
      }
    }
  }
  // Nesting counts against the lexer's limit.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  json::Lexer ok(deep, false);
  std::string out;
  EXPECT_TRUE(json::read_compact_json(ok, out));
  const std::string deeper = "[" + deep + "]";
  json::Lexer too_deep(deeper, false);
  EXPECT_FALSE(json::read_compact_json(too_deep, out));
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
