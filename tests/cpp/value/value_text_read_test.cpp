// The one-pass reader of model values from JSON text against the general
// reader, on generated values in every kind and form (escaped names,
// whitespace, keys out of order and repeated, numbers on the slow path)
// and on damaged copies of them: where it takes a text it reads the same
// value, and the public readers give the general reader's value or error.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "format/json/text_de.h"
#include "text_damage.h"
#include "value/value_json.h"
#include "value/value_read.h"
#include "value/value_text_read.h"

namespace ww {
namespace {

Result<Value> general(std::string_view text, bool validate_utf8) {
  return json::read_whole(text, validate_utf8, [](json::TextDe& de) { return read_value(de); });
}

// Whether the one-pass reader takes the whole text.
std::optional<Value> one_pass(std::string_view text, bool validate_utf8) {
  json::Lexer lex(text, validate_utf8);
  value_read::Scratch scratch;
  Value out;
  if (!read_value_text(lex, out, scratch) || lex.skip_whitespace() >= 0) return std::nullopt;
  return out;
}

class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  bool odd(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(rng_) == 1; }

  void damage(std::string& text, const std::string& alphabet) { test_damage::damage(text, rng_, alphabet); }

  std::string value(int depth) {
    std::string payload;
    switch (pick(depth > 3 ? 6 : 8)) {
      case 0: return odd(4) ? "\"Null\"" : "{" + key("Null") + "null}";
      case 1: payload = odd(2) ? "true" : "false"; return tagged("Bool", payload);
      case 2: return tagged("Int", pick_of({"0", "-1", "9223372036854775807", "-9223372036854775808", "42", "7.0"}));
      case 3: return tagged("Float", pick_of({"1.5", "-0", "3", "1e-7", "12345678901234567890123", "0.1e400"}));
      case 4: return tagged("Str", pick_of({"\"\"", "\"x y\"", "\"\\u00e9\\n\"", "\"Bj\xc3\xb6rn\""}));
      case 5: return tagged("Submodel", pick_of({"0", "18446744073709551615", "-1", "1"}));
      case 6: {
        std::string items;
        for (int i = 0, n = pick(4); i < n; ++i) items += (i ? "," + space() : "") + value(depth + 1);
        return tagged("List", "[" + space() + items + "]");
      }
      default: {
        std::string members;
        for (int i = 0, n = pick(5); i < n; ++i) {
          members += (i ? "," : "") + space() + "\"" + pick_of({"a", "b", "c", "\\u0061"}) + "\"" + space() + ":" +
                     value(depth + 1);
        }
        return tagged("Map", "{" + members + "}");
      }
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string pick_of(std::initializer_list<const char*> items) { return *(items.begin() + pick(items.size())); }
  std::string space() { return odd(8) ? " \n" : ""; }
  // A kind's name as a key, escaped now and then.
  std::string key(const std::string& name) {
    const std::string quoted = odd(30) ? "\"\\u00" + hex(name[0]) + name.substr(1) + "\"" : "\"" + name + "\"";
    return space() + quoted + space() + ":" + space();
  }
  static std::string hex(char c) {
    static const char* kDigits = "0123456789abcdef";
    return {kDigits[(c >> 4) & 15], kDigits[c & 15]};
  }
  std::string tagged(const std::string& name, const std::string& payload) {
    return "{" + key(name) + payload + space() + "}";
  }

  std::mt19937 rng_;
};

TEST(ValueTextRead, AgreesWithTheGeneralReader) {
  Gen gen(20261212);
  const std::string alphabet = "{}[],:\"\\ 0-1e.nNtfx\xc3\xff";
  int taken = 0, total = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = gen.value(0);
    if (gen.odd(4)) gen.damage(text, alphabet);
    for (bool validate : {false, true}) {
      ++total;
      Result<Value> want = general(text, validate);
      if (std::optional<Value> fast = one_pass(text, validate)) {
        ++taken;
        ASSERT_TRUE(want.ok()) << text << "\n" << want.error().text();
        ASSERT_EQ(value_to_json(*fast), value_to_json(*want)) << text;
      }
      Result<Value> got = validate ? value_from_json_bytes(text) : value_from_json_text(text);
      ASSERT_EQ(got.ok(), want.ok()) << text;
      if (got.ok()) {
        ASSERT_EQ(value_to_json(*got), value_to_json(*want)) << text;
      } else {
        ASSERT_EQ(got.error().text(), want.error().text()) << text;
      }
    }
  }
  EXPECT_GT(taken, total / 4);
}

TEST(ValueTextRead, KeepsTheNestingLimit) {
  // Each List level opens two brackets: 63 levels are the deepest allowed.
  for (int n : {62, 63, 64}) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "{\"List\":[";
    text += "\"Null\"";
    for (int i = 0; i < n; ++i) text += "]}";
    Result<Value> want = general(text, false);
    EXPECT_EQ(one_pass(text, false).has_value(), want.ok()) << n;
    Result<Value> got = value_from_json_text(text);
    ASSERT_EQ(got.ok(), want.ok()) << n;
    if (!got.ok()) {
      EXPECT_EQ(got.error().text(), want.error().text());
    }
  }
}

}  // namespace
}  // namespace ww
