// The reader of operations in their written form: it accepts the texts this
// system writes, and whatever it accepts, the general reader reads alike,
// with each operation's text being exactly its written form (the text its
// fingerprint is taken over).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/json/ops_written_read.h"
#include "text_damage.h"

namespace ww::crdt::reducer {
namespace {

Dot dot(std::uint64_t counter, std::string replica) { return Dot{counter, std::move(replica)}; }
// Every element id built here uses replica "r", so only its counter and index vary between ids.
ElementId eid(std::uint64_t counter, std::uint32_t index) { return ElementId{dot(counter, "r"), index}; }

std::vector<CrdtOp> sample_ops() {
  // The path mixes all three segment kinds: a member name full of quotes and brackets that must be
  // escaped when written, and an element whose index is the largest 32-bit value, 4294967295.
  const CrdtPath path = {CrdtPathSegment::map_key("text"), CrdtPathSegment::member("[[[\"id\"],{\"Int\":1}]]"),
                         CrdtPathSegment::element(eid(7, 4294967295u))};
  std::vector<CrdtOp> ops;
  ops.push_back({CrdtOp::RegisterSet{dot(1, "a"), {}, Value::null()}});
  // Extremes: the largest 64-bit counter and the smallest 64-bit integer, spelled
  // -9223372036854775807 - 1 because 9223372036854775808 has no signed 64-bit literal.
  ops.push_back({CrdtOp::MapSet{dot(18446744073709551615ull, "b"), path, "k", Value::integer(-9223372036854775807 - 1)}});
  // A replica with multi-byte UTF-8, one ending in a backslash, and an empty key all test how
  // strings are escaped.
  ops.push_back({CrdtOp::MapRemove{dot(3, "héllo"), path, "", {dot(1, "a"), dot(2, "b\\")}}});
  ops.push_back({CrdtOp::SetAdd{dot(4, "a"), path, Value::boolean(true)}});
  ops.push_back({CrdtOp::SetRemove{dot(5, "a"), {}, "m", {}}});
  // Both forms of `after` are covered: absent here, an element id in the next insert.
  ops.push_back({CrdtOp::SequenceInsert{dot(6, "a"), path, std::nullopt, {Value::str("x"), Value::boolean(false)}}});
  ops.push_back({CrdtOp::SequenceInsert{dot(10, "a"), path, eid(0, 0), {Value::integer(0), Value::str("")}}});
  ops.push_back({CrdtOp::SequenceDelete{dot(11, "a"), path, {eid(6, 0), eid(6, 1)}}});
  return ops;
}

std::string array_of(const std::vector<CrdtOp>& ops) {
  // Ops are joined with bare commas and no spaces; `out.size() > 1` holds once anything follows
  // the opening bracket, so the first op gets no comma.
  std::string out = "[";
  for (const CrdtOp& op : ops) {
    if (out.size() > 1) out.push_back(',');
    write_crdt_op(op, out);
  }
  out.push_back(']');
  return out;
}

// Returns whether the written-form reader accepted the text.
bool expect_same_reading(const std::string& text) {
  std::vector<CrdtOp> ops;
  std::vector<std::string_view> texts;
  if (!read_written_ops(text, ops, texts)) return false;
  auto reference = crdt_ops_from_json(text);
  EXPECT_TRUE(reference.ok()) << text;
  // A failed reference cannot be dereferenced, so the checks stop here; the failure is already
  // reported, and the text still counts as accepted.
  if (!reference.ok()) return true;
  EXPECT_EQ(ops, *reference) << text;
  EXPECT_EQ(texts.size(), ops.size());
  // Bounded by both sizes, so a count mismatch, reported just above, never indexes past `texts`.
  for (std::size_t i = 0; i < ops.size() && i < texts.size(); ++i) {
    EXPECT_EQ(texts[i], crdt_op_to_json(ops[i]));
  }
  return true;
}

TEST(WrittenOps, ReadsWhatTheWriterWrites) {
  const std::vector<CrdtOp> ops = sample_ops();
  EXPECT_TRUE(expect_same_reading("[]"));
  EXPECT_TRUE(expect_same_reading(array_of(ops)));
  // Each op is also read alone, so a failure is reported with that op's JSON.
  for (const CrdtOp& op : ops) {
    EXPECT_TRUE(expect_same_reading(array_of({op}))) << crdt_op_to_json(op);
  }
}

TEST(WrittenOps, RefusesOtherFormsThatTheGeneralReaderReads) {
  // An op cut off inside its values array; the loop below appends one value and closes it with
  // "]}]".
  const std::string base = R"({"kind":"sequence_insert","dot":{"counter":6,"replica":"a"},"path":[],"after":null,"values":[)";
  const char* refused[] = {
      // Escapes, spaces, other number forms, fields in another order, values
      // of other kinds: read alike by the general reader, but not written so.
      R"([{"kind":"set_remove","dot":{"counter":5,"replica":"a"},"path":[],"key":"\u0041","removed":[]}])",
      R"([ {"kind":"set_remove","dot":{"counter":5,"replica":"a"},"path":[],"key":"m","removed":[]}])",
      R"([{"kind":"set_remove","dot":{"replica":"a","counter":5},"path":[],"key":"m","removed":[]}])",
      R"([{"dot":{"counter":5,"replica":"a"},"kind":"set_remove","path":[],"key":"m","removed":[]}])",
      R"([{"kind":"set_remove","dot":{"counter":5,"replica":"a"},"path":[],"key":"m","removed":[]}] )",
      R"([{"kind":"sequence_insert","dot":{"counter":6,"replica":"a"},"path":[],"values":[]}])",
  };
  for (const char* text : refused) {
    std::vector<CrdtOp> ops;
    std::vector<std::string_view> texts;
    // The general reader must accept each text, so the refusal below comes from its form, not from
    // invalid JSON.
    EXPECT_TRUE(crdt_ops_from_json(text).ok()) << text;
    EXPECT_FALSE(read_written_ops(text, ops, texts)) << text;
  }
  // Value forms the writer does not produce: a float, -0, a leading zero, one past the largest
  // 64-bit integer, list and map values, and escaped newline and slash.
  for (const char* value : {R"({"Float":1.5})", R"({"Int":-0})", R"({"Int":01})", R"({"Int":9223372036854775808})",
                            R"({"List":[]})", R"({"Map":{}})", R"({"Str":"a\nb"})", R"({"Str":"a\/b"})"}) {
    std::vector<CrdtOp> ops;
    std::vector<std::string_view> texts;
    EXPECT_FALSE(read_written_ops(base + value + "]}]", ops, texts)) << value;
  }
}

TEST(WrittenOps, AcceptsOnlyWhatTheGeneralReaderReadsAlike) {
  // A fixed seed gives the same 3000 damaged texts on every run.
  std::mt19937 rng(5);
  const std::string alphabet = "{}[],:\"\\ 0123456789-.eEnulltruefalsekindStrIntBool";
  const std::string whole = array_of(sample_ops());
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = whole;
    test_damage::damage(text, rng, alphabet);
    // Refused texts return false and are not compared; every accepted one must read exactly as the
    // general reader reads it.
    if (expect_same_reading(text)) ++accepted;
  }
  // Damage inside strings and numbers leaves texts that are still read.
  EXPECT_GT(accepted, 0);
}

// Mutations as callers write them, spaced or not: whatever the plain reader
// accepts, the general reader reads alike.
bool expect_same_mutations(const std::string& text) {
  std::vector<CrdtMutation> mutations;
  // Refusal ends the check with false; acceptance requires the general reader to succeed with
  // equal mutations.
  if (!read_plain_mutations(text, mutations)) return false;
  auto reference = crdt_mutations_from_json(text);
  EXPECT_TRUE(reference.ok()) << text;
  if (reference.ok()) {
    EXPECT_EQ(mutations, *reference) << text;
  }
  return true;
}

TEST(PlainMutations, AcceptsOnlyWhatTheGeneralReaderReadsAlike) {
  const char* texts[] = {
      R"([{"kind":"sequence_splice","path":[{"kind":"key","key":"text"}],"index":3,"delete_count":1,"values":[{"Str":"x"}]}])",
      R"([ {"kind": "sequence_splice", "path": [{"kind": "key", "key": "text"}], "index": 0, "delete_count": 0,
          "values": [{"Str": "a\\\"b"}, {"Int": -5}, "Null", {"Bool": true}]} ] )",
      R"([{"kind":"map_set","path":[],"key":"k","value":{"Int":1}},{"kind":"map_remove","path":[],"key":"k"}])",
      R"([{"kind":"sequence_insert","path":[{"kind":"element","id":{"dot":{"counter":1,"replica":"a"},"index":0}}],
          "after":null,"values":[]}])",
      // Values of every kind, read in one pass.
      R"([{"kind": "map_set", "path": [], "key": "k", "value": {"Map": {"f": {"Float": 1.5e3}, "l": {"List": [{"Str": "\u00e9"}, "Null"]}}}}])",
      R"([{"kind":"sequence_delete","path":[],"ids":[{"dot":{"counter":1,"replica":"a"},"index":2}]},
          {"kind":"set_add","path":[],"value":{"Bool":false}},{"kind":"set_remove","path":[],"key":"m"},
          {"kind":"register_set","path":[],"value":"Null"}])",
  };
  for (const char* text : texts) EXPECT_TRUE(expect_same_mutations(text)) << text;
  // Refused here: spaces inside a word or a number (not JSON), and fields
  // in another order or `after` left out (read by the general reader).
  const char* refused[] = {
      R"([{"kind":"register_set","path":[],"value":{"Bool":t rue}}])",
      R"([{"kind":"register_set","path":[],"value":{"Int":- 5}}])",
      R"([{"kind":"map_set","key":"k","path":[],"value":{"Int":1}}])",
      R"([{"kind":"sequence_insert","path":[],"values":[]}])",
  };
  for (const char* text : refused) EXPECT_FALSE(expect_same_mutations(text)) << text;

  // The alphabet adds a newline to the JSON punctuation and word fragments, and a fixed seed keeps
  // the mutations repeatable.
  std::mt19937 rng(9);
  const std::string alphabet = "{}[],:\"\\ \n0123456789-.eEnulltruefalsekindStrIntBool";
  int accepted = 0;
  for (const char* base : texts) {
    for (int round = 0; round < 600; ++round) {
      std::string text = base;
      // `at` falls in [0, size). Erasing 1 to 4 characters is clamped at the end of the string,
      // and inserting at `at` never appends past the last character.
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 4); break;
        default: text.insert(at, 1, alphabet[rng() % alphabet.size()]);
      }
      if (expect_same_mutations(text)) ++accepted;
    }
  }
  // At least one mutated text must be accepted, so the comparison against the general reader
  // actually ran.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace ww::crdt::reducer
