// The reducer state types: order, debug forms, causal queries, member keys,
// and the saved-state JSON format with every reading message at its place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/reducer/model/causal_context.h"
#include "crdt/reducer/model/state.h"
#include "crdt/reducer/document/member_key.h"
#include "crdt/reducer/json/state_json.h"
#include "crdt/reducer/json/state_read.h"
#include "format/json/json_value.h"
#include "format/json/value_de.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {
namespace {

// Builds a Dot from a counter and a replica; the replica string is moved in.
Dot dot(std::uint64_t counter, std::string replica) { return Dot{counter, std::move(replica)}; }

// The state written back, or "error: " and the error text.
std::string reread(std::string_view text) {
  // Each case becomes one string: the state's canonical written form, or "error: " with the
  // message and its position.
  auto state = crdt_state_from_json(text);
  if (!state.ok()) return "error: " + state.error().text();
  // Writing the state back normalizes member order, sorts tables and fills in defaults, so
  // expectations are stated in the canonical form.
  return crdt_state_to_json(*state);
}

// Its last 7 characters are `"root":`, which the record cases cut off with substr to insert a
// fingerprints member ahead of the root.
const std::string kHead = R"({"state_version":1,"spec_hash":"h","context":{},"root":)";

// Closes kHead around a node text to give a whole saved state.
std::string with_root(std::string_view node) { return kHead + std::string(node) + "}"; }

TEST(Dot, OrdersByCounterThenReplicaBytes) {
  // Counters compare as numbers first: (2,"b") precedes (10,"a") although "b" sorts after "a".
  EXPECT_LT(dot(2, "b"), dot(10, "a"));
  // With equal counters, replicas compare byte by byte, and a prefix sorts before a longer
  // replica.
  EXPECT_LT(dot(1, "a"), dot(1, "ab"));
  EXPECT_LT(dot(1, "ab"), dot(1, "b"));
  EXPECT_LT(dot(1, "z"), dot(1, "\xc3\xa9"));  // bytes compare unsigned
  // ElementId orders by dot first and by index only within the same dot.
  ElementId a{dot(3, "a"), 7};
  ElementId b{dot(3, "a"), 8};
  ElementId c{dot(3, "b"), 0};
  EXPECT_LT(a, b);
  // b has the larger index (8 against 0) but still precedes c, because its dot's replica "a" sorts
  // before "b".
  EXPECT_LT(b, c);
}

TEST(Dot, DebugForms) {
  // The replica is quoted, and the counter is printed in decimal.
  EXPECT_EQ(dot_debug(dot(0, "$init")), R"(Dot { counter: 0, replica: "$init" })");
  // The largest u64 counter prints in full, and a quote and a newline in the replica come out
  // escaped as \" and \n.
  EXPECT_EQ(dot_debug(dot(18446744073709551615u, "a\"b\n")),
            R"(Dot { counter: 18446744073709551615, replica: "a\"b\n" })");
  EXPECT_EQ(element_id_debug(ElementId{dot(3, "a"), 1}),
            R"(ElementId { dot: Dot { counter: 3, replica: "a" }, index: 1 })");
}

// max_counter_any is the largest counter over the compacted prefixes and the listed dots together,
// whatever the replica; an empty context gives 0.
TEST(CausalContext, MaxCounterAnyLooksAtEveryReplica) {
  CausalContext context;
  EXPECT_EQ(context.max_counter_any(), 0u);
  context.compacted = {{"a", 7}};
  context.dots = {dot(3, "b")};
  // The compacted 7 of "a" beats the listed dot 3 of "b"; once dot 9 of "c" is added, it wins.
  EXPECT_EQ(context.max_counter_any(), 7u);
  context.dots.insert(dot(9, "c"));
  EXPECT_EQ(context.max_counter_any(), 9u);
}

// A dot counts as seen when its counter is at or below its replica's compacted prefix, or when it
// is listed among the dots.
TEST(CausalContext, SeenThroughPrefixOrDots) {
  CausalContext context;
  context.compacted = {{"a", 5}};
  context.dots = {dot(8, "a"), dot(2, "b")};
  EXPECT_TRUE(context.seen(dot(5, "a")));
  // Counter 6 of "a" is past the prefix 5 and not listed; 8 is seen only through the list, so gaps
  // such as 6 and 7 stay unseen.
  EXPECT_FALSE(context.seen(dot(6, "a")));
  EXPECT_TRUE(context.seen(dot(8, "a")));
  EXPECT_TRUE(context.seen(dot(2, "b")));
  // Replica "b" has no prefix, so only its listed counter 2 is seen and the earlier 1 is not.
  EXPECT_FALSE(context.seen(dot(1, "b")));
  EXPECT_TRUE(context.seen(dot(0, "z")));  // an absent replica's prefix is 0
}

// dot_covered checks a dot against a frontier of replica counters: a replica missing from the
// frontier covers only counter 0, while the exact name "$init" is covered at any counter.
TEST(CausalContext, DotCoveredByFrontier) {
  const ReplicaCounters frontier = {{"a", 5}};
  struct Case {
    Dot d;
    bool covered;
  };
  const std::vector<Case> cases = {
      {dot(5, "a"), true},        {dot(6, "a"), false},  {dot(0, "b"), true},
      {dot(1, "b"), false},       {dot(99, "$init"), true}, {dot(1, "$init2"), false},
      {dot(1, "$INIT"), false},
  };
  // The dot's debug form names the failing case.
  for (const auto& c : cases) EXPECT_EQ(dot_covered(c.d, frontier), c.covered) << dot_debug(c.d);
}

// member_key with no paths gives the whole value in canonical JSON, with map keys sorted and a
// float written as 1.0; with paths, it gives [path, value] pairs in the paths' own order.
TEST(MemberKey, FromWholeValueOrIdentityPaths) {
  // Every case's value text is valid, so the parse result is dereferenced without a check.
  auto value = [](std::string_view json) { return *value_from_json_text(json); };
  struct Case {
    std::vector<IdentityPath> paths;
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, R"({"Str":"x"})", R"({"Str":"x"})"},
      {{}, R"({"Map":{"b":"Null","a":{"Float":1}}})", R"({"Map":{"a":{"Float":1.0},"b":"Null"}})"},
      {{{"id"}}, R"({"Map":{"id":{"Int":7},"name":{"Str":"x"}}})", R"([[["id"],{"Int":7}]])"},
      {{{"meta", "id"}, {"name"}},
       R"({"Map":{"meta":{"Map":{"id":{"Str":"q"}}},"name":{"Str":"n"}}})",
       R"([[["meta","id"],{"Str":"q"}],[["name"],{"Str":"n"}]])"},
      {{{"id"}}, R"({"Map":{"name":{"Str":"x"}}})", R"(error: set key path ["id"] is missing segment "id")"},
      {{{"id"}}, R"({"List":[]})", R"(error: set key path ["id"] descends through a non-map value)"},
      {{{"meta", "id"}}, R"({"Map":{"meta":{"Int":1}}})",
       R"(error: set key path ["meta", "id"] descends through a non-map value)"},
      // The first failing path decides.
      {{{"a"}, {"b"}}, R"({"Map":{"c":"Null"}})", R"(error: set key path ["a"] is missing segment "a")"},
  };
  for (const auto& c : cases) {
    auto key = member_key(c.paths, value(c.value));
    // Keys and errors are folded into one string so that one expected column covers both outcomes.
    EXPECT_EQ(key.ok() ? *key : "error: " + key.error().text(), c.expected) << c.value;
  }
}

// Every node kind, every entry field, a compacted context and fingerprints.
CrdtState rich_state() {
  // The tables below are filled out of order, so the expected text also checks the writer's
  // sorting.
  CrdtState state;
  state.spec_hash = "sha256:x";
  state.context.compacted = {{"b", 2}, {"a", 1}};
  state.context.dots = {dot(4, "b"), dot(3, "a")};
  state.fingerprints = {{dot(4, "b"), "f4"}, {dot(3, "a"), "f3"}};
  MapState map;
  // Entry "t" has only dots; its empty removed and removal_ops sets are left out of the written
  // form.
  map.entries["t"] = MapEntryState{RegisterState{Value::integer(1), dot(2, "a")}, {dot(2, "a")}, {}, {}};
  SequenceState seq;
  // The first element has no predecessor, holds a register node, and is inserted.
  seq.entries[ElementId{dot(3, "a"), 0}] = SequenceEntryState{std::nullopt, RegisterState{Value::str("x"), dot(3, "a")}, true};
  // The second element follows the first but has no node and is not inserted, which is written as
  // "node":null and "inserted":false.
  seq.entries[ElementId{dot(3, "a"), 1}] = SequenceEntryState{ElementId{dot(3, "a"), 0}, std::nullopt, false};
  // The deletion dots are given as 5 then 4 and are written sorted, 4 then 5.
  seq.deletes[ElementId{dot(3, "a"), 0}] = {dot(5, "b"), dot(4, "b")};
  // Entry "s" fills all three dot sets, so each of them appears in the written entry.
  map.entries["s"] = MapEntryState{seq, {dot(3, "a")}, {dot(1, "a")}, {dot(2, "b")}};
  SetState set;
  // A default RegisterState is written as a null value and a null dot; only the adds and
  // removal_ops sets are written for this set entry.
  set.entries["k"] = SetEntryState{RegisterState{}, {dot(1, "c")}, {}, {dot(6, "c")}};
  // Entry "m" has every set empty, so only its "node" member is written.
  map.entries["m"] = MapEntryState{set, {}, {}, {}};
  state.root = map;
  return state;
}

TEST(StateFormat, WritesEveryFormExactly) {
  CrdtState state = rich_state();

  // Top-level members come in a fixed order, map keys in ascending order (m, s, t), and dots by
  // counter, with empty sets left out.
  EXPECT_EQ(crdt_state_to_json(state),
            R"({"state_version":1,"spec_hash":"sha256:x",)"
            R"("context":{"compacted":{"a":1,"b":2},"dots":[{"counter":3,"replica":"a"},{"counter":4,"replica":"b"}]},)"
            R"("fingerprints":[[{"counter":3,"replica":"a"},"f3"],[{"counter":4,"replica":"b"},"f4"]],)"
            R"("root":{"kind":"map","entries":{)"
            R"("m":{"node":{"kind":"set","entries":{"k":{"node":{"kind":"register","value":null,"dot":null},)"
            R"("adds":[{"counter":1,"replica":"c"}],"removal_ops":[{"counter":6,"replica":"c"}]}}}},)"
            R"("s":{"node":{"kind":"sequence","entries":[)"
            R"([{"dot":{"counter":3,"replica":"a"},"index":0},{"after":null,"node":{"kind":"register","value":{"Str":"x"},"dot":{"counter":3,"replica":"a"}},"inserted":true}],)"
            R"([{"dot":{"counter":3,"replica":"a"},"index":1},{"after":{"dot":{"counter":3,"replica":"a"},"index":0},"node":null,"inserted":false}]],)"
            R"("deletes":[[{"dot":{"counter":3,"replica":"a"},"index":0},[{"counter":4,"replica":"b"},{"counter":5,"replica":"b"}]]]},)"
            R"("dots":[{"counter":3,"replica":"a"}],"removed":[{"counter":1,"replica":"a"}],"removal_ops":[{"counter":2,"replica":"b"}]},)"
            R"("t":{"node":{"kind":"register","value":{"Int":1},"dot":{"counter":2,"replica":"a"}},"dots":[{"counter":2,"replica":"a"}]}}}})");

  // Read back: the same state, and writing it again gives the same bytes.
  std::string text = crdt_state_to_json(state);
  // Reading the written text must give an equal state, and writing that state again must give the
  // same bytes.
  auto again = crdt_state_from_json(text);
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(*again, state);
  EXPECT_EQ(crdt_state_to_json(*again), text);
}

TEST(StateFormat, EmptyStateAndDefaults) {
  CrdtState state;
  // An empty spec hash and an empty context are still written, while an empty fingerprint list is
  // left out.
  EXPECT_EQ(crdt_state_to_json(state),
            R"({"state_version":1,"spec_hash":"","context":{},"root":{"kind":"register","value":null,"dot":null}})");
  // No "fingerprints", an empty context, members in any order, whitespace.
  EXPECT_EQ(reread(" { \"root\" : {\"kind\":\"register\"}, \"context\":{}, \"spec_hash\":\"\", \"state_version\":1 } "),
            crdt_state_to_json(state));
  // The array form, with the fingerprint list left out at its end only.
  EXPECT_EQ(reread(R"([1,"",{},[],{"kind":"register"}])"), crdt_state_to_json(state));
}

// A node placed as the root of a saved state, with the expected outcome.
struct NodeCase {
  const char* what;
  std::string node;
  std::string expected;  // the node written back, or the message (positioned after the whole text)
};

// Node faults are found in a second step over the already read text, so every message is
// positioned at the end of the whole state text.
TEST(StateFormat, NodeStatesReadInTwoSteps) {
  const std::vector<NodeCase> cases = {
      {"bare register", R"({"kind":"register"})", R"({"kind":"register","value":null,"dot":null})"},
      {"null value", R"({"kind":"register","value":null})", R"({"kind":"register","value":null,"dot":null})"},
      {"Null is a value", R"({"value":"Null","kind":"register"})", R"({"kind":"register","value":"Null","dot":null})"},
      {"register as array", R"(["register",{"Int":1},{"counter":1,"replica":"a"}])",
       R"({"kind":"register","value":{"Int":1},"dot":{"counter":1,"replica":"a"}})"},
      {"register array short", R"(["register",null])",
       "invalid length 1, expected struct variant NodeState::Register with 2 elements"},
      {"register array long", R"(["register",null,null,1])", "invalid length 3, expected 2 elements in sequence"},
      {"map array short", R"(["map"])", "invalid length 0, expected struct variant NodeState::Map with 1 elements"},
      {"set array short", R"(["set"])", "invalid length 0, expected struct variant NodeState::Set with 1 elements"},
      {"sequence array short", R"(["sequence",[]])",
       "invalid length 1, expected struct variant NodeState::Sequence with 2 elements"},
      {"register unknown member", R"({"kind":"register","x":1})", "unknown field `x`, expected `value` or `dot`"},
      {"map without entries", R"({"kind":"map"})", "missing field `entries`"},
      {"map unknown member", R"({"kind":"map","entries":{},"x":1})", "unknown field `x`, expected `entries`"},
      {"set unknown member", R"({"kind":"set","x":1,"entries":{}})", "unknown field `x`, expected `entries`"},
      {"sequence unknown member", R"({"kind":"sequence","entries":[],"deletes":[],"x":1})",
       "unknown field `x`, expected `entries` or `deletes`"},
      {"sequence without deletes", R"({"kind":"sequence","entries":[]})", "missing field `deletes`"},
      {"sequence without either", R"({"kind":"sequence"})", "missing field `entries`"},
      {"empty sequence", R"({"kind":"sequence","entries":[],"deletes":[]})",
       R"({"kind":"sequence","entries":[],"deletes":[]})"},
      {"duplicate member", R"({"kind":"map","entries":{},"entries":{}})", "duplicate field `entries`"},
      {"entries of wrong type", R"({"kind":"map","entries":[]})", "invalid type: sequence, expected a map"},
      {"bad value", R"({"kind":"register","value":{"Bad":1}})",
       "unknown variant `Bad`, expected one of `Null`, `Bool`, `Int`, `Float`, `Str`, `List`, `Map`, `Submodel`"},
      {"bad dot", R"({"kind":"register","dot":{"counter":1}})", "missing field `replica`"},
      // Map and set entries.
      {"map entry extra member dropped", R"({"kind":"map","entries":{"a":{"x":[1,{}],"node":{"kind":"register"}}}})",
       R"({"kind":"map","entries":{"a":{"node":{"kind":"register","value":null,"dot":null}}}})"},
      {"map entry empty sets", R"({"kind":"map","entries":{"a":{"node":["map",{}],"dots":[],"removed":[],"removal_ops":[]}}})",
       R"({"kind":"map","entries":{"a":{"node":{"kind":"map","entries":{}}}}})"},
      {"map entry as array", R"({"kind":"map","entries":{"a":[{"kind":"register"},[{"counter":1,"replica":"a"}]]}})",
       R"({"kind":"map","entries":{"a":{"node":{"kind":"register","value":null,"dot":null},"dots":[{"counter":1,"replica":"a"}]}}})"},
      {"map entry array empty", R"({"kind":"map","entries":{"a":[]}})",
       "invalid length 0, expected struct MapEntryState with 4 elements"},
      {"map entry array long", R"({"kind":"map","entries":{"a":[{"kind":"register"},[],[],[],0]}})",
       "invalid length 5, expected 4 elements in sequence"},
      {"map entry without node", R"({"kind":"map","entries":{"a":{"dots":[]}}})", "missing field `node`"},
      {"map entry dots null", R"({"kind":"map","entries":{"a":{"node":{"kind":"register"},"dots":null}}})",
       "invalid type: null, expected a sequence"},
      {"map entry wrong type", R"({"kind":"map","entries":{"a":5}})",
       "invalid type: integer `5`, expected struct MapEntryState"},
      {"repeated dot kept once", R"({"kind":"set","entries":{"k":{"node":{"kind":"register"},"adds":[{"counter":1,"replica":"a"},{"counter":1,"replica":"a"}]}}})",
       R"({"kind":"set","entries":{"k":{"node":{"kind":"register","value":null,"dot":null},"adds":[{"counter":1,"replica":"a"}]}}})"},
      {"repeated entry key keeps the last", R"({"kind":"map","entries":{"a":{"node":{"kind":"map","entries":{}}},"a":{"node":{"kind":"register"}}}})",
       R"({"kind":"map","entries":{"a":{"node":{"kind":"register","value":null,"dot":null}}}})"},
      {"set entry wrong type", R"({"kind":"set","entries":{"k":[]}})",
       "invalid length 0, expected struct SetEntryState with 4 elements"},
      // Nested node states may name their kind by index.
      {"nested kind by index", R"({"kind":"map","entries":{"a":{"node":{"kind":3,"entries":[],"deletes":[]}}}})",
       R"({"kind":"map","entries":{"a":{"node":{"kind":"sequence","entries":[],"deletes":[]}}}})"},
      {"nested kind index too large", R"({"kind":"map","entries":{"a":{"node":{"kind":4}}}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"nested kind negative", R"({"kind":"map","entries":{"a":{"node":{"kind":-1}}}})",
       "invalid type: integer `-1`, expected variant identifier"},
      {"nested kind unknown", R"({"kind":"map","entries":{"a":{"node":{"kind":"Map"}}}})",
       "unknown variant `Map`, expected one of `register`, `map`, `set`, `sequence`"},
      {"nested kind missing", R"({"kind":"map","entries":{"a":{"node":{"entries":{}}}}})", "missing field `kind`"},
      {"nested kind twice", R"({"kind":"map","entries":{"a":{"node":{"kind":"map","kind":"map"}}}})",
       "duplicate field `kind`"},
      {"nested node null", R"({"kind":"map","entries":{"a":{"node":null}}})",
       "invalid type: null, expected internally tagged enum NodeState"},
      // Sequence pair lists.
      {"sequence entries", R"({"kind":"sequence","deletes":[[{"dot":{"counter":1,"replica":"a"},"index":0},[]]],"entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},{"inserted":true}]]})",
       R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},{"after":null,"node":null,"inserted":true}]],"deletes":[[{"dot":{"counter":1,"replica":"a"},"index":0},[]]]})"},
      {"duplicate element id", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},{"inserted":true}],[{"dot":{"counter":1,"replica":"a"},"index":0},{"inserted":true}]],"deletes":[]})",
       "duplicate sequence element ID"},
      {"duplicate deletion id", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":1,"replica":"a"},"index":0},[]],[{"dot":{"counter":1,"replica":"a"},"index":0},[]]]})",
       "duplicate sequence deletion ID"},
      // The whole list is read before a duplicate is looked for.
      {"fault after duplicate", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":1,"replica":"a"},"index":0},[]],[{"dot":{"counter":1,"replica":"a"},"index":0},[]],5]})",
       "invalid type: integer `5`, expected a tuple of size 2"},
      {"pair too short", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0}]],"deletes":[]})",
       "invalid length 1, expected a tuple of size 2"},
      {"pair empty", R"({"kind":"sequence","entries":[[]],"deletes":[]})", "invalid length 0, expected a tuple of size 2"},
      {"pair too long", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":1,"replica":"a"},"index":0},[],[]]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {"pair list not a list", R"({"kind":"sequence","entries":{},"deletes":[]})",
       "invalid type: map, expected a sequence"},
      {"element index out of range", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":1,"replica":"a"},"index":4294967296},[]]]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"element id unknown member", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":1,"replica":"a"},"index":0,"x":0},[]]]})",
       "unknown field `x`, expected `dot` or `index`"},
      {"element id short array", R"({"kind":"sequence","entries":[],"deletes":[[[{"counter":1,"replica":"a"}],[]]]})",
       "invalid length 1, expected struct ElementId with 2 elements"},
      {"dot counter negative", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":-1,"replica":"a"},"index":0},[]]]})",
       "invalid value: integer `-1`, expected u64"},
      {"dot counter float", R"({"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":1.0,"replica":"a"},"index":0},[]]]})",
       "invalid type: floating point `1.0`, expected u64"},
      {"dot unknown member", R"({"kind":"register","dot":{"counter":1,"replica":"a","x":0}})",
       "unknown field `x`, expected `counter` or `replica`"},
      {"dot wrong type", R"({"kind":"register","dot":"a"})", R"(invalid type: string "a", expected struct Dot)"},
      // Sequence entry states.
      {"sequence entry array", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":1},[{"dot":{"counter":1,"replica":"a"},"index":0},["register",null,null],false]]],"deletes":[]})",
       R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":1},{"after":{"dot":{"counter":1,"replica":"a"},"index":0},"node":{"kind":"register","value":null,"dot":null},"inserted":false}]],"deletes":[]})"},
      {"sequence entry array short", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},[null,null]]],"deletes":[]})",
       "invalid length 2, expected struct SequenceEntryState with 3 elements"},
      {"sequence entry array long", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},[null,null,true,1]]],"deletes":[]})",
       "invalid length 4, expected 3 elements in sequence"},
      {"sequence entry without inserted", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},{"after":null,"x":1}]],"deletes":[]})",
       "missing field `inserted`"},
      {"inserted not a boolean", R"({"kind":"sequence","entries":[[{"dot":{"counter":1,"replica":"a"},"index":0},{"inserted":"yes"}]],"deletes":[]})",
       R"(invalid type: string "yes", expected a boolean)"},
  };
  for (const auto& c : cases) {
    std::string text = with_root(c.node);
    // An expectation that starts with '{' is a written-back node and anything else is a message,
    // so no message here may begin with '{'.
    bool is_error = c.expected.front() != '{';
    std::string expected = is_error ? "error: " + c.expected + " at line 1 column " + std::to_string(text.size())
                                    : with_root(c.expected);
    EXPECT_EQ(reread(text), expected) << c.what;
  }
}

// A whole saved-state text and its expected outcome.
struct StateCase {
  const char* what;
  std::string text;
  std::string expected;  // the error text, or "same" for a state written back unchanged
};

TEST(StateFormat, SavedStateRecordMessages) {
  // The root in its full written form, so that a case expected to read back as "same" matches byte
  // for byte.
  const std::string root = R"({"kind":"register","value":null,"dot":null})";
  // The dot shared by the fingerprint cases; two fingerprints under it form the duplicate case.
  const std::string fp = R"({"counter":1,"replica":"a"})";
  const std::vector<StateCase> cases = {
      {"no context", R"({"state_version":1,"spec_hash":"h","root":{"kind":"register"}})",
       "missing field `context` at line 1 column 62"},
      {"unknown member", R"({"state_version":1,"x":1})",
       "unknown field `x`, expected one of `state_version`, `spec_hash`, `context`, `fingerprints`, `root` "
       "at line 1 column 22"},
      {"repeated member", R"({"state_version":1,"state_version":1})", "duplicate field `state_version` at line 1 column 34"},
      {"version not a number", R"({"state_version":"1"})", R"(invalid type: string "1", expected u32 at line 1 column 20)"},
      {"version too large", R"({"state_version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"not a record", "[1,\"h\",{}]", "invalid length 4, expected struct CrdtState with 5 elements at line 1 column 10"},
      {"array surplus", "[1,\"h\",{},[]," + root + ",5]", "trailing characters at line 1 column 58"},
      {"not an object", "null", "invalid type: null, expected struct CrdtState at line 1 column 4"},
      {"fingerprints", kHead.substr(0, kHead.size() - 7) + R"("fingerprints":[[)" + fp + R"(,"f"]],"root":)" + root + "}",
       "same"},
      {"duplicate fingerprint dot",
       kHead.substr(0, kHead.size() - 7) + R"("fingerprints":[[)" + fp + R"(,"f"],[)" + fp + R"(,"g"]],"root":)" + root + "}",
       "duplicate operation fingerprint dot at line 1 column 132"},
      {"fingerprint pair too long (read from text)",
       kHead.substr(0, kHead.size() - 7) + R"("fingerprints":[[)" + fp + R"(,"f",1]],"root":)" + root + "}",
       "trailing characters at line 1 column 98"},
      {"fingerprint pair too short", kHead.substr(0, kHead.size() - 7) + R"("fingerprints":[[)" + fp + R"(]],"root":)" + root + "}",
       "invalid length 1, expected a tuple of size 2 at line 1 column 93"},
      {"fingerprint not a pair", kHead.substr(0, kHead.size() - 7) + R"("fingerprints":[5],"root":)" + root + "}",
       "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 65"},
      {"context members", R"({"state_version":1,"spec_hash":"h","context":{"dots":[{"counter":2,"replica":"b"}],"compacted":{"a":1,"a":3}},"root":)" + root + "}",
       R"({"state_version":1,"spec_hash":"h","context":{"compacted":{"a":3},"dots":[{"counter":2,"replica":"b"}]},"root":)" + root + "}"},
      {"context unknown member", R"({"state_version":1,"spec_hash":"h","context":{"x":1}})",
       "unknown field `x`, expected `compacted` or `dots` at line 1 column 49"},
      {"context as array", R"({"state_version":1,"spec_hash":"h","context":[{"a":1},[],5]})", "trailing characters at line 1 column 58"},
      {"compacted not a map", R"({"state_version":1,"spec_hash":"h","context":{"compacted":[]}})",
       "invalid type: sequence, expected a map at line 1 column 58"},
      {"compacted counter negative", R"({"state_version":1,"spec_hash":"h","context":{"compacted":{"a":-2}}})",
       "invalid value: integer `-2`, expected u64 at line 1 column 65"},
      {"dot inside context, on line 2", "{\"state_version\":1,\"spec_hash\":\"h\",\n\"context\":{\"dots\":[{\"counter\":\"x\"}]}}",
       R"(invalid type: string "x", expected u64 at line 2 column 33)"},
      // The root node's kind is read with the text: only a name is accepted.
      {"root kind by index", kHead + R"({"kind":0}})", "invalid type: integer `0`, expected variant identifier at line 1 column 64"},
      {"root kind unknown", kHead + R"({"kind":"tree","entries":[}})",
       "unknown variant `tree`, expected one of `register`, `map`, `set`, `sequence` at line 1 column 69"},
      {"root kind twice", kHead + R"({"kind":"map","kind":"map"})",
       "duplicate field `kind` at line 1 column 75"},
      {"root kind missing", kHead + R"({"entries":{}},"x":1})", "missing field `kind` at line 1 column 69"},
      {"root array without kind", kHead + "[]}", "missing field `kind` at line 1 column 57"},
      {"root not a record", kHead + "5}", "invalid type: integer `5`, expected internally tagged enum NodeState at line 1 column 56"},
      // A syntax error anywhere in the root comes before its second-step faults.
      {"syntax after a fault", kHead + R"({"kind":"register","x":1,"y":[1,}})", "expected value at line 1 column 88"},
      // Second-step faults are placed where the reader stands after the state
      // object: before a member that follows the root, or past the closing brace.
      {"fault before another member", kHead + R"({"kind":"map"} ,"spec_hash":"h"})",
       "missing field `entries` at line 1 column 70"},
  };
  // Three kinds of expectation: "same" compares with the input itself, a text starting with '{'
  // with a given normalized form, and anything else with an error message.
  for (const auto& c : cases) {
    std::string got = reread(c.text);
    if (c.expected == "same") {
      EXPECT_EQ(got, c.text) << c.what;
    } else if (c.expected.front() == '{') {
      EXPECT_EQ(got, c.expected) << c.what;
    } else {
      EXPECT_EQ(got, "error: " + c.expected) << c.what;
    }
  }
}

// read_node_state is fed from parsed JSON through a ValueDe rather than from text; the top kind 1
// is accepted, since the failure comes from the nested register.
TEST(StateFormat, NestedReaderOverParsedJson) {
  // Read from already parsed JSON, errors carry no position.
  auto json = parse_json_text(R"({"kind":1,"entries":{"a":{"node":{"kind":"register","x":1}}}})");
  ASSERT_TRUE(json.ok());
  json::ValueDe de(*json);
  auto node = read_node_state(de);
  ASSERT_FALSE(node.ok());
  // The message has no " at line … column …" suffix, unlike the errors read from text.
  EXPECT_EQ(node.error().text(), "unknown field `x`, expected `value` or `dot`");
}

TEST(StateFormat, DeepNodeTreeWithinTheJsonLimit) {
  // A chain of maps as deep as the reader allows reads, writes back the same
  // and one level more is refused by the JSON reader.
  auto nested = [](int levels) {
    std::string node = R"({"kind":"register","value":null,"dot":null})";
    for (int i = 0; i < levels; ++i) node = R"({"kind":"map","entries":{"k":{"node":)" + node + "}}}";
    return with_root(node);
  };
  // The state object, then three levels per map, then the register.
  std::string deepest = nested(41);
  EXPECT_EQ(reread(deepest), deepest);
  std::string too_deep = nested(42);
  // Only the presence of the message is checked, not its position.
  EXPECT_NE(reread(too_deep).find("recursion limit exceeded"), std::string::npos);
}

// Damaged texts: each is refused with a message, or read as a state whose
// written form reads back to the same state.
TEST(StateFormat, DamagedTextsAreRefusedOrReadConsistently) {
  // The damage starts from rich_state's text, so edits can land in every node and entry form.
  const std::string base = crdt_state_to_json(rich_state());
  // The pieces are JSON punctuation, digits, exponent and hex letters, a backslash and whitespace,
  // so edits often leave text that still parses.
  const std::string pieces = "{}[]\",:-019ae\\ \n";
  // A fixed seed keeps the 4000 damaged texts the same from run to run.
  std::mt19937 rng(7);
  int accepted = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::string text = base;
    // Between 1 and 3 edits per trial.
    int edits = 1 + static_cast<int>(rng() % 3);
    // The loop stops on empty text, because rng() % text.size() would divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = rng() % text.size();
      char c = pieces[rng() % pieces.size()];
      // Each edit either overwrites one character, inserts one, or erases 1 to 8 characters; an
      // erase past the end is cut short by std::string::erase.
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1 + rng() % 8); break;
      }
    }
    auto state = crdt_state_from_json(text);
    if (!state.ok()) {
      // A refusal must carry a non-empty message.
      EXPECT_FALSE(state.error().message().empty());
      continue;
    }
    ++accepted;
    // An accepted text need not match base, but its written form must read back to an equal state.
    std::string written = crdt_state_to_json(*state);
    auto again = crdt_state_from_json(written);
    ASSERT_TRUE(again.ok()) << written;
    EXPECT_EQ(*again, *state) << text;
  }
  // At least one damaged text must be accepted, so the round-trip branch actually runs.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace ww::crdt::reducer
