// The incremental engine of CrdtDocument (materialised value kept between
// calls, patch from the changed places, journal instead of a copy) against
// the plain one (whole materialisation after every operation, whole diff),
// over random edits of three replicas that exchange operations in any
// order, with duplicates, tampered operations, compactions and restores.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/json_methods.h"
#include "crdt/reducer/document/testing.h"
#include "format/json/json_value.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {
namespace {

// The schema puts each container kind into one document. title is a sequence materialised as a
// string. items is a sequence of maps, each with a tags set. people is a set keyed by the id path,
// and its members hold a notes string sequence. tags is a plain set, and meta is a map whose
// values are maps.
constexpr const char* kSpec = R"({"version":1,"root":{"kind":"map","fields":{
  "title":{"kind":"sequence","materialization":"string"},
  "items":{"kind":"sequence","element":{"kind":"map","fields":{"tags":{"kind":"set"}}}},
  "people":{"kind":"set","keys":[["id"]],"element":{"kind":"map","fields":{
      "notes":{"kind":"sequence","materialization":"string"}}}},
  "tags":{"kind":"set"},
  "meta":{"kind":"map","values":{"kind":"map"}}}}})";

// The starting value fills every field of kSpec, so the generator's paths reach existing elements
// from the first step. The title "hé" already holds a two-byte character.
constexpr const char* kInitial = R"({"Map":{"title":{"Str":"hé"},"items":{"List":[{"Map":{"n":{"Int":1}}}]},
  "people":{"List":[{"Map":{"id":{"Int":1},"name":{"Str":"ann"}}}]},"tags":{"List":[{"Str":"x"}]},
  "meta":{"Map":{"m":{"Map":{"k":{"Int":2}}}}}}})";

// What a call gave: its text, or "error: " and the error text.
template <class T>
std::string outcome(const Result<T>& r) {
  // A failure becomes one string, so the two engines must agree on the error text as well as on
  // success.
  if (!r.ok()) return "error: " + r.error().text();
  if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else {
    // A non-string result, such as a count, is compared through std::to_string, so T must be
    // arithmetic here.
    return std::to_string(*r);
  }
}

// Both documents carry the same replica name and receive the identical sequence of calls, so after
// every step their state and value must be equal.
struct Replica {
  CrdtDocument fast;
  CrdtDocument plain;
};

// A flag of true turns on whole materialisation through the testing hook, which gives the plain
// reference engine. false keeps the incremental one.
CrdtDocument make(const std::string& replica, bool plain) {
  auto doc = CrdtDocument::create(kSpec, kInitial, replica);
  EXPECT_TRUE(doc.ok()) << doc.error().text();
  CrdtDocument d = doc.take();
  CrdtDocumentTesting::set_whole_materialization(d, plain);
  return d;
}

class Generator {
 public:
  // `splice_items` above 1: list splices of up to that many elements.
  Generator(std::uint32_t seed, std::size_t splice_items) : rng_(seed), splice_items_(splice_items) {}

  // Uniform in [0, n-1]. Every caller passes n of at least 1: sizes are checked for emptiness
  // first, and the log is non-empty in the apply branch.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // The nine equally likely shapes include both signs of float zero, a huge negative float, and
  // nested list and map values. Both engines therefore meet the same awkward equality and writing
  // cases.
  std::string scalar() {
    switch (below(9)) {
      case 0: return "\"Null\"";
      case 1: return R"({"Bool":true})";
      case 2: return R"({"Int":)" + std::to_string(below(5)) + "}";
      case 3: return R"({"Float":-0.0})";
      case 4: return R"({"Float":0.0})";
      case 5: return chance(0.3) ? R"({"Float":-1e300})" : R"({"Float":1.5})";
      case 6: return R"({"List":[{"Int":1},{"Str":"q"}]})";
      case 7: return R"({"Map":{"z":{"Int":)" + std::to_string(below(3)) + "}}}";
      default: return R"({"Str":")" + std::string(1, static_cast<char>('a' + below(4))) + "\"}";
    }
  }

  // Usually one UTF-8 character of 1 to 4 bytes. In 3% of calls it is a value that is not a single
  // character (a two-letter text or an integer), so both engines meet the same outcome for it.
  std::string character() {
    static const char* chars[] = {"a", "b", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    if (chance(0.03)) return chance(0.5) ? R"({"Str":"ab"})" : R"({"Int":1})";
    return std::string(R"({"Str":")") + chars[below(5)] + "\"}";
  }

  // Gives 0 to 3 characters, so an empty values list comes up a quarter of the time.
  std::string characters() {
    std::string out = "[";
    const std::size_t n = below(4);
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + character();
    return out + "]";
  }

  // An existing element id of the sequence, or sometimes an unknown one.
  std::string element_id(const SequenceState* seq) {
    // The fallback id uses replica "b" and a counter from 1 to 40. It may or may not name a real
    // element, which also exercises operations on unknown ids.
    if (seq == nullptr || seq->entries.empty() || chance(0.05)) {
      return R"({"dot":{"counter":)" + std::to_string(1 + below(40)) + R"(,"replica":"b"},"index":0})";
    }
    auto it = seq->entries.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(below(seq->entries.size())));
    std::string out;
    // The chosen map key is written in the element-id wire form, ready to drop into a path or an
    // ids list.
    write_element_id(it->first, out);
    return out;
  }

  std::string member_key(const SetState* set) {
    // People ids made in case 12 run from 0 to 3, so id 9 is never one of them. This key mostly
    // targets an absent member. It is used when the set is missing or empty, or in 10% of calls.
    std::string key = R"([[["id"],{"Int":9}]])";
    if (set != nullptr && !set->entries.empty() && !chance(0.1)) {
      auto it = set->entries.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(below(set->entries.size())));
      key = it->first;
    }
    std::string out;
    // Set keys are texts, so the chosen key is quoted as a JSON string before it is embedded.
    json::append_str(key, out);
    return out;
  }

  std::string mutation(const CrdtDocument& doc) {
    // Ids and member keys are drawn from the state of the document passed in, which is always
    // r.fast in run. The same text is then sent to both engines.
    const NodeState root_state = CrdtDocumentTesting::root(doc);
    const MapState* root = root_state.map();
    // child returns null once a field is gone; the default case can remove title or items. The
    // pointers below then fall back to unknown ids and keys.
    auto child = [&](const char* key) -> const NodeState* {
      auto it = root->entries.find(std::string(key));
      return it == root->entries.end() ? nullptr : &it->second.node;
    };
    const SequenceState* title = child("title") ? child("title")->sequence() : nullptr;
    const SequenceState* items = child("items") ? child("items")->sequence() : nullptr;
    const SetState* people = child("people") ? child("people")->set() : nullptr;
    const SetState* tags = child("tags") ? child("tags")->set() : nullptr;
    // The key is one of "p", "q" or "r". n runs from 0 to 5 and can lie past the end of the title,
    // which tests out-of-range splices.
    const std::string key = "\"" + std::string(1, static_cast<char>('p' + below(3))) + "\"";
    const std::string n = std::to_string(below(6));
    // There are 22 cases. Title splices take three of them (3 to 5), so text editing is the most
    // frequent kind of mutation.
    switch (below(22)) {
      case 0: return R"({"kind":"map_set","path":[],"key":)" + key + R"(,"value":)" + scalar() + "}";
      case 1: return R"({"kind":"map_remove","path":[],"key":)" + key + "}";
      case 2: return R"({"kind":"register_set","path":[{"kind":"key","key":)" + key + R"(}],"value":)" + scalar() + "}";
      case 3:
      case 4:
      case 5:
        return R"({"kind":"sequence_splice","path":[{"kind":"key","key":"title"}],"index":)" + n +
               R"(,"delete_count":)" + std::to_string(below(3)) + R"(,"values":)" + characters() + "}";
      case 6:
        return R"({"kind":"sequence_insert","path":[{"kind":"key","key":"title"}],"after":)" +
               (chance(0.2) ? std::string("null") : element_id(title)) + R"(,"values":)" + characters() + "}";
      case 7:
        return R"({"kind":"sequence_delete","path":[{"kind":"key","key":"title"}],"ids":[)" + element_id(title) +
               "," + element_id(title) + "]}";
      case 8:
        return R"({"kind":"register_set","path":[{"kind":"key","key":"title"},{"kind":"element","id":)" +
               element_id(title) + R"(}],"value":)" + character() + "}";
      case 9:
        // When list splices of more than one element are asked for, case 9 builds a multi-element
        // splice instead of the single-map one.
        if (splice_items_ > 1) return item_splice();
        return R"({"kind":"sequence_splice","path":[{"kind":"key","key":"items"}],"index":)" +
               std::to_string(below(3)) + R"(,"delete_count":)" + std::to_string(below(2)) +
               R"(,"values":[{"Map":{"n":)" + scalar() + R"(,"tags":{"List":[{"Str":"t"}]}}}]})";
      case 10:
        return R"({"kind":"map_set","path":[{"kind":"key","key":"items"},{"kind":"element","id":)" +
               element_id(items) + R"(}],"key":"n","value":)" + scalar() + "}";
      case 11:
        return R"({"kind":"set_add","path":[{"kind":"key","key":"items"},{"kind":"element","id":)" +
               element_id(items) + R"(},{"kind":"key","key":"tags"}],"value":)" + scalar() + "}";
      case 12:
        return R"({"kind":"set_add","path":[{"kind":"key","key":"people"}],"value":{"Map":{"id":{"Int":)" +
               std::to_string(below(4)) + R"(},"name":)" + scalar() + R"(,"notes":{"Str":"n"}}}})";
      case 13:
        return R"({"kind":"set_remove","path":[{"kind":"key","key":"people"}],"key":)" + member_key(people) + "}";
      case 14:
        return R"({"kind":"map_set","path":[{"kind":"key","key":"people"},{"kind":"member","key":)" +
               member_key(people) + R"(}],"key":)" + (chance(0.1) ? std::string("\"id\"") : std::string("\"name\"")) +
               R"(,"value":)" + scalar() + "}";
      case 15:
        return R"({"kind":"sequence_splice","path":[{"kind":"key","key":"people"},{"kind":"member","key":)" +
               member_key(people) + R"(},{"kind":"key","key":"notes"}],"index":0,"delete_count":0,"values":)" +
               characters() + "}";
      case 16: return R"({"kind":"set_add","path":[{"kind":"key","key":"tags"}],"value":)" + scalar() + "}";
      case 17: return R"({"kind":"set_remove","path":[{"kind":"key","key":"tags"}],"key":)" + member_key(tags) + "}";
      case 18:
        return R"({"kind":"map_set","path":[{"kind":"key","key":"meta"}],"key":)" + key + R"(,"value":{"Map":{"k":)" +
               scalar() + "}}}";
      case 19:
        return R"({"kind":"map_set","path":[{"kind":"key","key":"meta"},{"kind":"key","key":"m"}],"key":"k","value":)" +
               scalar() + "}";
      case 20: return R"({"kind":"map_remove","path":[{"kind":"key","key":"meta"}],"key":"m"})";
      // Removing the whole title or items field lets later mutations run against a path that no
      // longer resolves.
      default: return R"({"kind":"map_remove","path":[],"key":")" + std::string(chance(0.5) ? "title" : "items") + "\"}";
    }
  }

  // Several elements at once, often at the end, equal ones at times.
  std::string item_splice() {
    // The index runs from 0 to 4 and may lie past the end, and 0 to 2 elements are deleted.
    std::string out = R"({"kind":"sequence_splice","path":[{"kind":"key","key":"items"}],"index":)";
    out += std::to_string(below(5));
    out += R"(,"delete_count":)";
    out += std::to_string(below(3));
    out += R"(,"values":[)";
    // For example, splice_items 6 gives 1 to 6 values. 30% of them are the identical map {"n":1},
    // so equal neighbours are common.
    const std::size_t n = 1 + below(splice_items_);
    for (std::size_t i = 0; i < n; ++i) {
      out += i != 0 ? "," : "";
      out += chance(0.3) ? R"({"Map":{"n":{"Int":1}}})" : R"({"Map":{"n":)" + scalar() + "}}";
    }
    return out + "]}";
  }

  // All randomness comes from this one engine, so a seed replays the same run exactly.
  std::mt19937 rng_;
  std::size_t splice_items_;
};

// Splits a mutate outcome into its operations, each written back as text for the shared log. Text
// that is not JSON gives an empty list.
std::vector<std::string> ops_of(const std::string& mutate_result) {
  std::vector<std::string> out;
  auto parsed = parse_json_text(mutate_result);
  if (!parsed.ok()) return out;
  for (const JsonValue& op : parsed->find("ops")->as_array()) out.push_back(to_json_text(op));
  return out;
}

// The same operation's dot with other content.
std::string tampered(const std::string& op) {
  auto parsed = parse_json_text(op);
  // The dot is kept but the content is replaced by an empty root sequence_delete. Both engines
  // must treat the mismatch in the same way.
  return R"({"kind":"sequence_delete","dot":)" + to_json_text(*parsed->find("dot")) + R"(,"path":[],"ids":[]})";
}

// The largest counter up to which every dot of `replica` has been seen.
std::uint64_t contiguous(const CausalContext& context, const std::string& replica) {
  // Counts up from 1 until the first unseen counter. For example, seen dots 1, 2 and 4 give 2.
  std::uint64_t c = 0;
  while (context.seen(Dot{c + 1, replica})) ++c;
  return c;
}

void expect_same(Replica& r, const std::string& what) {
  // State is compared before the value, so a divergence in the stored state is reported first.
  ASSERT_EQ(r.fast.state(), r.plain.state()) << what;
  ASSERT_EQ(outcome(r.fast.value_json()), outcome(r.plain.value_json())) << what;
}

// Three replicas each pair a fast and a plain engine. log gathers every operation made by any
// replica, for delivery to any other.
void run(std::uint32_t seed, int steps, std::size_t splice_items = 1) {
  Generator g(seed, splice_items);
  const std::vector<std::string> names = {"a", "b", "c"};
  std::vector<Replica> replicas;
  for (const std::string& n : names) replicas.push_back(Replica{make(n, false), make(n, true)});
  std::vector<std::string> log;  // every operation made so far

  for (int step = 0; step < steps; ++step) {
    Replica& r = replicas[g.below(replicas.size())];
    const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
    // Actions 0 to 9 mutate (50%), 10 to 16 apply logged operations (35%), 17 and 18 compact
    // (10%), and 19 restores. While the log is empty, 10 to 16 fall through to compaction.
    const std::size_t action = g.below(20);
    if (action < 10) {
      std::string mutations = "[";
      const std::size_t n = 1 + g.below(3);
      // One to three mutations go into one call, all generated from the fast engine's current
      // state.
      for (std::size_t i = 0; i < n; ++i) mutations += (i ? "," : "") + g.mutation(r.fast);
      mutations += "]";
      const std::string fast = outcome(mutate_json(r.fast, mutations));
      const std::string plain = outcome(mutate_json(r.plain, mutations));
      ASSERT_EQ(fast, plain) << where << " mutate " << mutations;
      // The fast outcome supplies the operations. It has just been checked to equal the plain
      // outcome.
      for (std::string& op : ops_of(fast)) log.push_back(std::move(op));
      expect_same(r, where + " after mutate " + mutations);
    } else if (action < 17 && !log.empty()) {
      std::string batch = "[";
      const std::size_t n = 1 + g.below(8);
      for (std::size_t i = 0; i < n; ++i) {
        // Recent operations more often, any older one at times.
        std::size_t pick = g.chance(0.7) ? log.size() - 1 - g.below(std::min<std::size_t>(log.size(), 12))
                                         : g.below(log.size());
        std::string op = log[pick];
        if (g.chance(0.02)) op = tampered(op);
        batch += (i ? "," : "") + op;
      }
      batch += "]";
      const std::string fast = outcome(apply_json(r.fast, batch));
      const std::string plain = outcome(apply_json(r.plain, batch));
      ASSERT_EQ(fast, plain) << where << " apply " << batch;
      expect_same(r, where + " after apply " + batch);
    } else if (action < 19) {
      std::string frontier = "{";
      for (std::size_t i = 0; i < names.size(); ++i) {
        // Each replica enters the frontier with 60% chance, so empty and partial frontiers occur.
        if (g.chance(0.4)) continue;
        if (frontier.size() > 1) frontier += ",";
        // 70% of entries use the counter seen without gaps in the fast engine's context. Otherwise
        // a random 0 to 29 may claim counters never seen. The same frontier goes to both engines.
        const std::uint64_t c = g.chance(0.7) ? contiguous(CrdtDocumentTesting::context(r.fast), names[i]) : g.below(30);
        frontier += "\"" + names[i] + "\":" + std::to_string(c);
      }
      frontier += "}";
      const std::string fast = outcome(compact_json(r.fast, frontier));
      const std::string plain = outcome(compact_json(r.plain, frontier));
      ASSERT_EQ(fast, plain) << where << " compact " << frontier;
      expect_same(r, where + " after compact " + frontier);
    } else {
      // Rebuilds the fast engine from its own state. After the checks it replaces the original, so
      // later steps run on a freshly restored incremental engine while plain continues unchanged.
      auto restored = CrdtDocument::from_state(kSpec, r.fast.state(), r.fast.replica());
      ASSERT_TRUE(restored.ok()) << where << " " << restored.error().text();
      ASSERT_EQ(restored->state(), r.fast.state()) << where;
      ASSERT_EQ(outcome(restored->value_json()), outcome(r.fast.value_json())) << where;
      r.fast = restored.take();
    }
  }
}

// Calls of several one-character splices of one text, near each other or
// far apart, often putting back what they took: the changed span kept
// across the call must give the patch of the whole values.
TEST(TextSplices, ManyInOneCallAgreeWithTheWholeDiff) {
  // A one-field schema: t is a sequence materialised as a string.
  constexpr const char* kText = R"({"version":1,"root":{"kind":"map","fields":{"t":{"kind":"sequence","materialization":"string"}}}})";
  std::mt19937 rng(9);
  auto make_text = [&](bool plain) {
    CrdtDocument d = CrdtDocument::create(kText, R"({"Map":{"t":{"Str":""}}})", "a").take();
    CrdtDocumentTesting::set_whole_materialization(d, plain);
    return d;
  };
  CrdtDocument fast = make_text(false);
  CrdtDocument plain = make_text(true);
  // length tracks the text length expected after each call, so that generated indices stay within
  // 0..length.
  std::size_t length = 0;
  for (int call = 0; call < 400; ++call) {
    std::string mutations = "[";
    std::size_t len = length;
    const std::size_t n = 1 + rng() % 6;
    // around fixes the spot that most splices in this call stay near.
    const std::size_t around = len == 0 ? 0 : rng() % len;
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly close to one place, at times anywhere; the text grows slowly.
      std::size_t index = rng() % 4 != 0 ? std::min(len, around + rng() % 3) : (len == 0 ? 0 : rng() % (len + 1));
      const std::size_t deleted = index < len && rng() % 2 == 0 ? 1 : 0;
      // Each splice deletes at most one character and inserts at most one. A splice that deletes
      // nothing always inserts, so the text grows slowly.
      const bool insert = deleted == 0 || rng() % 3 != 0;
      mutations += (i != 0 ? "," : "");
      mutations += R"({"kind":"sequence_splice","path":[{"kind":"key","key":"t"}],"index":)" + std::to_string(index) +
                   R"(,"delete_count":)" + std::to_string(deleted) + R"(,"values":[)" +
                   (insert ? std::string(rng() % 2 ? R"({"Str":"a"})" : R"({"Str":"b"})") : std::string()) + "]}";
      // For example, len 5 with one deletion and no insertion becomes 4, which keeps later indices
      // in range.
      len = len - deleted + (insert ? 1 : 0);
    }
    mutations += "]";
    const std::string a = outcome(mutate_json(fast, mutations));
    // The outcomes carry each call's patch, so the span the incremental engine tracks across
    // splices must give the same patch as the whole diff.
    ASSERT_EQ(a, outcome(mutate_json(plain, mutations))) << call << " " << mutations;
    length = len;
  }
  EXPECT_EQ(fast.state(), plain.state());
}

class EngineAgreement : public ::testing::TestWithParam<std::uint32_t> {};

// 600 random steps for each seed, with single-element list splices.
TEST_P(EngineAgreement, IncrementalMatchesWholeMaterialization) { run(GetParam(), 600); }
// The same run, with item splices of up to 6 elements.
TEST_P(EngineAgreement, IncrementalMatchesWholeMaterializationWithLongListSplices) { run(GetParam(), 600, 6); }

// Six fixed seeds make each run reproducible.
INSTANTIATE_TEST_SUITE_P(Seeds, EngineAgreement, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace ww::crdt::reducer
