// The reader of saved states against the record road (the general reader's
// records, then the compact form made from them): for every text the same
// state, or the same error with the same position. Saved states of real
// documents, with the liberties the format allows and with random damage.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crdt/crdt_spec.h"
#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/json_methods.h"
#include "crdt/reducer/json/restored_state.h"
#include "crdt/reducer/json/saved_state_write.h"
#include "crdt/reducer/json/state_json.h"
#include "crdt/reducer/json/tree_wire.h"
#include "format/json/json_value.h"
#include "text_damage.h"

namespace ww::crdt::reducer {
namespace {

constexpr const char* kSpec = R"({"version":1,"root":{"kind":"map","fields":{
  "title":{"kind":"sequence","materialization":"string"},
  "items":{"kind":"sequence","element":{"kind":"map"}},
  "tags":{"kind":"set","keys":[["id"]],"element":{"kind":"map"}},
  "meta":{"kind":"map","values":{"kind":"map"}}}}})";

// Everything a restored state holds, as text; or the error.
std::string dump(const Result<RestoredState>& r) {
  // Both readers' results are reduced to one string, so an error compares by its full text,
  // position included, and a success compares field by field.
  if (!r.ok()) return "error: " + r.error().text();
  const RestoredState& s = *r;
  // The "|" separators keep neighbouring fields from running together, so a value that moves from
  // one table to the next still changes the dump.
  std::string out = std::to_string(s.state_version) + "|" + s.spec_hash + "|";
  // The compacted table is written in its container's iteration order, so two readers agree only
  // if they hold the same replica and counter pairs.
  for (const auto& [replica, counter] : s.compacted) out += replica + ":" + std::to_string(counter) + ",";
  out += "|";
  // Dots are written through s.replicas.write, so what is compared is their written form rather
  // than the stored InternedDot values.
  for (const InternedDot& d : s.dots) s.replicas.write(d, out);
  out += "|";
  for (const RestoredState::Fingerprint& f : s.fingerprints) {
    s.replicas.write(f.dot, out);
    // A fingerprint marked kDigest contributes its 32 digest bytes as they are; any other
    // fingerprint contributes the text that s.texts holds at index f.text.
    out += f.text == RestoredState::kDigest ? std::string(reinterpret_cast<const char*>(f.digest.data()), 32)
                                            : s.texts[f.text];
  }
  // The bad_fingerprint flag is part of the dump, so the two readers must also agree on it.
  out += s.bad_fingerprint ? "|bad|" : "|good|";
  // The node tree is written last, after every table, through the same replica table as the dots.
  write_node(s.root, s.replicas, out);
  return out;
}

std::vector<std::string> saved_states() {
  // One document on replica "a" whose initial value fills every field of kSpec.
  auto a = CrdtDocument::create(kSpec,
                                R"({"Map":{"title":{"Str":"héllo"},"items":{"List":[{"Map":{"n":{"Int":1}}}]},
                                    "tags":{"List":[{"Map":{"id":{"Int":1}}}]},"meta":{"Map":{}}}})",
                                "a");
  std::vector<std::string> out;
  // Each edit uses a different operation: a splice inside the string, a set add with a new id, a
  // map set, that key's removal, and the removal of the only list item.
  const char* edits[] = {
      R"([{"kind":"sequence_splice","path":[{"kind":"key","key":"title"}],"index":1,"delete_count":2,"values":[{"Str":"x"}]}])",
      R"([{"kind":"set_add","path":[{"kind":"key","key":"tags"}],"value":{"Map":{"id":{"Int":2},"x":{"Float":1.5}}}}])",
      R"([{"kind":"map_set","path":[{"kind":"key","key":"meta"}],"key":"m","value":{"Map":{"k":"Null"}}}])",
      R"([{"kind":"map_remove","path":[{"kind":"key","key":"meta"}],"key":"m"}])",
      R"([{"kind":"sequence_splice","path":[{"kind":"key","key":"items"}],"index":0,"delete_count":1,"values":[]}])",
  };
  // A saved state is kept after every edit, so the reader sees each intermediate state and not
  // only the last one.
  for (const char* edit : edits) {
    EXPECT_TRUE(mutate_json(*a, edit).ok());
    out.push_back(a->state());
  }
  // The last state follows a compaction to {"a":2}, so at least one saved state is read with a
  // non-empty compacted table.
  EXPECT_TRUE(compact_json(*a, R"({"a":2})").ok());
  out.push_back(a->state());
  return out;
}

void expect_same_reading(const std::string& text) {
  // The input text is streamed with a failure, so a damaged text that makes the readers disagree
  // can be read off the test output.
  EXPECT_EQ(dump(read_restored_state(text)), dump(read_restored_state_by_records(text))) << text;
}

// Replaces every `from` in `text` by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted `to`, so a `to` that contains `from` is not replaced
  // again; for example, "a" to "aa" in "a" gives "aa" and then finds nothing from index 2.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every saved state is checked as written, with its keys reordered, and in 400 randomly damaged
// copies.
TEST(RestoreReaders, TheReaderReadsEveryTextAsTheRecordRoad) {
  // A fixed seed makes the damaged texts the same on every run.
  std::mt19937 rng(17);
  // Damage draws only on JSON punctuation, digits and the letters of the literals and of "kind",
  // so the inserted characters are ones that the JSON syntax and the format give meaning to.
  const std::string alphabet = "{}[],:\" 0123456789-.eEnulltruefalsekind";
  for (const std::string& state : saved_states()) {
    // Undamaged states must also read successfully, since agreement alone would pass if both
    // readers refused everything.
    EXPECT_TRUE(read_restored_state(state).ok()) << state;
    expect_same_reading(state);
    // Keys in ascending order: "kind" is no longer first anywhere.
    expect_same_reading(to_json_text(*parse_json_text(state)));
    for (int round = 0; round < 400; ++round) {
      std::string text = state;
      // Each round damages a fresh copy of the state, so the damage does not pile up across
      // rounds.
      test_damage::damage(text, rng, alphabet);
      expect_same_reading(text);
    }
  }
}

TEST(RestoreReaders, LibertiesAndFaultsInsideTheRoot) {
  // The hash of kSpec itself, so every hand-made state names the spec that the saved states use.
  const std::string hash = *CrdtSpec::hash(*CrdtSpec::from_json(kSpec));
  // The smallest register form; it serves as a root and as the node of a sequence element.
  const std::string reg = R"({"kind":"register","value":null,"dot":null})";
  // Builds a state with an empty context; `rest` is spliced in after the context (for example, a
  // fingerprints member) and before the root.
  auto state = [&](const std::string& root, const std::string& rest = "") {
    return R"({"state_version":1,"spec_hash":")" + hash + R"(","context":{})" + rest + R"(,"root":)" + root + "}";
  };
  // A map node whose entries object holds the given member text.
  auto map = [&](const std::string& entries) { return R"({"kind":"map","entries":{)" + entries + "}}"; };
  // One sequence pair: element id (counter 3 of "a", index 0) and an inserted entry at the head
  // holding reg.
  const std::string seq_entry = R"([{"dot":{"counter":3,"replica":"a"},"index":0},{"after":null,"node":)" + reg +
                                R"(,"inserted":true}])";
  // The same pair under counter 4, giving a second, distinct element id for the ordering and
  // repeat cases.
  const std::string later_entry = replaced(seq_entry, "\"counter\":3", "\"counter\":4");
  // No case asserts success or a particular message; each must only be read the same way by both
  // readers, accepted liberties and faults alike.
  const std::string cases[] = {
      // Kinds by index in nested nodes, a tag that is not first, an array form.
      state(map(R"("title":{"node":{"kind":3,"entries":[],"deletes":[]}})")),
      state(map(R"("title":{"node":{"entries":[],"deletes":[],"kind":"sequence"}})")),
      state(map(R"("meta":{"node":["map",{}]})")),
      state(R"({"entries":{},"kind":"map"})"),
      state(R"({"kind":0,"value":null,"dot":null})"),
      // Unknown members of entries, read whole whatever they hold.
      state(map(R"("meta":{"node":{"kind":"map","entries":{}},"x":[1,{"y":null}]})")),
      state(map(R"("meta":{"node":{"kind":"map","entries":{}},"x":1e999})")),
      state(map(R"("meta":{"node":{"kind":"map","entries":{}},"x":)" + std::string(130, '[') +
                std::string(130, ']') + "}")),
      // Tables out of order, repeated.
      state(map(R"("meta":{"node":{"kind":"map","entries":{}}},"items":{"node":{"kind":"sequence","entries":[],"deletes":[]}},"meta":{"node":{"kind":"map","entries":{}},"dots":[{"counter":2,"replica":"b"},{"counter":1,"replica":"a"},{"counter":2,"replica":"b"}]})")),
      state(map(R"("title":{"node":{"kind":"sequence","entries":[)" + later_entry + "," + seq_entry +
                R"(],"deletes":[[{"dot":{"counter":4,"replica":"a"},"index":0},[]],[{"dot":{"counter":3,"replica":"a"},"index":0},[]]]}})")),
      state(map(R"("title":{"node":{"kind":"sequence","entries":[)" + seq_entry + "," + seq_entry +
                R"(],"deletes":[]}})")),
      state(map(R"("title":{"node":{"kind":"sequence","entries":[],"deletes":[[{"dot":{"counter":4,"replica":"a"},"index":0},[]],[{"dot":{"counter":4,"replica":"a"},"index":0},[]]]}})")),
      state(reg, R"(,"fingerprints":[[{"counter":2,"replica":"a"},"x"],[{"counter":1,"replica":"a"},"y"]])"),
      state(reg, R"(,"fingerprints":[[{"counter":1,"replica":"a"},"x"],[{"counter":1,"replica":"a"},"y"]])"),
      // Faults: the first of them by the order of the two steps, placed where
      // the general reader places it.
      state(map(R"("meta":{"node":{"kind":"map","entries":5}},"title":{"node":{"kind":"nope"}})")),
      state(map(R"("meta":{"node":{"kind":"map","entries":5,"kind":"map"}})")),
      state(map(R"("meta":{"node":{"kind":"map","entries":5}},"title":tru)")),
      state(map(R"("meta":{"node":{"kind":"map","entries":{}}},"title":{"node":{"kind":"sequence","entries":[[1,2,3]],"deletes":[]}})")),
      state(map(R"("title":{"node":{"kind":"sequence","entries":[)" + seq_entry + "," + seq_entry +
                R"(],"deletes":5}})")),
      state(R"({"kind":"register","value":{"Int":1},"dot":{"counter":1,"replica":"a"},"x":1})"),
      state(map(R"("meta":{"node":{"kind":"map","entries":{}}})"), R"(,"fingerprints":[[{"counter":1,"replica":"a"},"x",3]])"),
      state(map(R"("meta":{"node":{"kind":"map","entries":{}}},"items":)" + std::string(200, '['))),
      state(map(R"("meta":{"node":{"kind":"map","entries":{}}})")) + "  x",
  };
  // Only the agreement of the two dumps is checked, with the text streamed on failure.
  for (const std::string& text : cases) expect_same_reading(text);
}

}  // namespace
}  // namespace ww::crdt::reducer
