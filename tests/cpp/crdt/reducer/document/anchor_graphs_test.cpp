// Documents fed insert operations whose anchors form any graph (the element
// itself, a later element of the same operation, ids never inserted, ids
// of another sequence, nested ones included, chains and cycles across
// operations), delivered in random order and batches, with deletions,
// duplicates and failing batches: the incremental document agrees with the
// one that walks the anchors afresh after every operation and with the
// document restored from its state, and a failed call changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/json_methods.h"
#include "crdt/reducer/document/testing.h"

namespace ww::crdt::reducer {
namespace {

constexpr const char* kSpec = R"({"version":1,"root":{"kind":"map","fields":{
  "s":{"kind":"sequence","materialization":"string"},
  "l":{"kind":"sequence","element":{"kind":"map","fields":{"t":{"kind":"sequence","materialization":"string"}}}}}}})";
constexpr const char* kInitial = R"({"Map":{"s":{"Str":"ab"},"l":{"List":[{"Map":{"t":{"Str":"c"}}}]}}})";

template <class T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? std::string(*r) : "error: " + r.error().text();
}

std::string dot_json(std::uint64_t counter, const std::string& replica) {
  return R"({"counter":)" + std::to_string(counter) + R"(,"replica":")" + replica + "\"}";
}

std::string id_json(const std::string& dot, std::uint32_t index) {
  return R"({"dot":)" + dot + R"(,"index":)" + std::to_string(index) + "}";
}

// The sequences the operations write: the string "s", the list "l", and the
// string "t" inside some elements of "l".
struct Target {
  std::string path;
  std::vector<std::string> ids;  // ids that the target's inserts make, or that it had at first
};

class Scenario {
 public:
  explicit Scenario(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return rng_() % n; }

  // A one-character text, unique to the element, so that the value shows the order.
  std::string character() {
    const std::uint32_t cp = 0x4E00 + next_char_++;
    std::string s = R"({"Str":")";
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s + "\"}";
  }

  // Every operation with a fresh dot; inserts take their anchors later, once
  // every id is known.
  std::vector<std::string> make(std::size_t n) {
    const std::string init = dot_json(0, "$init");
    targets_ = {Target{R"([{"kind":"key","key":"s"}])", {id_json(init, 0), id_json(init, 1)}},
                Target{R"([{"kind":"key","key":"l"}])", {id_json(init, 0)}}};
    struct Insert {
      std::string dot;
      std::size_t target;
      std::uint32_t count;
    };
    std::vector<Insert> inserts;
    std::vector<std::string> deletes;  // dots and targets, ids drawn below
    std::vector<std::size_t> delete_targets;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string dot = dot_json(1 + i / 3, std::string(1, static_cast<char>('p' + i % 3)));
      if (below(5) == 0) {
        deletes.push_back(dot);
        delete_targets.push_back(below(targets_.size()));
        continue;
      }
      std::size_t target = below(3);
      if (target == 2) {
        // The text inside an element of the list, made here or not.
        const std::string& element = targets_[1].ids[below(targets_[1].ids.size())];
        target = targets_.size();
        targets_.push_back(Target{R"([{"kind":"key","key":"l"},{"kind":"element","id":)" + element +
                                      R"(},{"kind":"key","key":"t"}])",
                                  {}});
      }
      const auto count = static_cast<std::uint32_t>(1 + below(3));
      for (std::uint32_t k = 0; k < count; ++k) targets_[target].ids.push_back(id_json(dot, k));
      inserts.push_back(Insert{dot, target, count});
    }
    std::vector<std::string> all;
    for (const std::string& id : targets_[1].ids) all.push_back(id);
    for (const Target& t : targets_) all.insert(all.end(), t.ids.begin(), t.ids.end());
    std::vector<std::string> ops;
    for (const Insert& op : inserts) {
      const Target& t = targets_[op.target];
      std::string after;
      switch (below(8)) {
        case 0: after = "null"; break;
        case 1: after = id_json(op.dot, 0); break;
        case 2: after = id_json(op.dot, op.count - 1); break;
        case 3: after = id_json(dot_json(999, "gone"), 0); break;
        case 4: after = all[below(all.size())]; break;  // perhaps of another sequence
        default: after = t.ids.empty() ? "null" : t.ids[below(t.ids.size())];
      }
      std::string values = "[";
      for (std::uint32_t k = 0; k < op.count; ++k) {
        if (k != 0) values += ",";
        values += op.target == 1 ? R"({"Map":{"t":{"Str":"x"}}})" : character();
      }
      ops.push_back(R"({"kind":"sequence_insert","dot":)" + op.dot + R"(,"path":)" + t.path + R"(,"after":)" + after +
                    R"(,"values":)" + values + "]}");
    }
    for (std::size_t i = 0; i < deletes.size(); ++i) {
      const Target& t = targets_[delete_targets[i]];
      const std::string& id = t.ids.empty() ? all[below(all.size())] : t.ids[below(t.ids.size())];
      ops.push_back(R"({"kind":"sequence_delete","dot":)" + deletes[i] + R"(,"path":)" + t.path + R"(,"ids":[)" +
                    id + "]}");
    }
    std::shuffle(ops.begin(), ops.end(), rng_);
    return ops;
  }

  // A local insert anchored after the id that the insert itself receives.
  std::string self_anchored_mutation(const CrdtDocument& doc) {
    const std::uint64_t next = std::max(doc.local_counter(), CrdtDocumentTesting::context(doc).max_counter_any()) + 1;
    const Target& t = targets_[below(targets_.size())];
    const std::string value = &t == &targets_[1] ? std::string(R"({"Map":{"t":{"Str":"x"}}})") : character();
    return R"([{"kind":"sequence_insert","path":)" + t.path + R"(,"after":)" + id_json(dot_json(next, "z"), 0) +
           R"(,"values":[)" + value + "]}]";
  }

  std::mt19937 rng_;

 private:
  std::vector<Target> targets_;
  std::uint32_t next_char_ = 0;
};

CrdtDocument make(bool whole) {
  auto made = CrdtDocument::create(kSpec, kInitial, "z");
  EXPECT_TRUE(made.ok()) << made.error().text();
  CrdtDocument doc = made.take();
  CrdtDocumentTesting::set_whole_materialization(doc, whole);
  return doc;
}

void run(std::uint32_t seed) {
  Scenario sc(seed);
  std::vector<std::string> pending = sc.make(4 + sc.below(30));
  CrdtDocument fast = make(false);
  CrdtDocument whole = make(true);
  for (int call = 0; !pending.empty(); ++call) {
    const std::string where = "seed " + std::to_string(seed) + " call " + std::to_string(call);
    const std::string state_before = fast.state();
    const std::string value_before = outcome(fast.value_json());
    std::string text;
    bool failing = false;
    std::size_t n = 0;
    if (sc.below(8) == 0) {
      text = sc.self_anchored_mutation(fast);
      const std::string a = outcome(mutate_json(fast, text));
      ASSERT_EQ(a, outcome(mutate_json(whole, text))) << where << " " << text;
      ASSERT_EQ(a.rfind("error", 0), std::string::npos) << where << " " << a;
    } else {
      n = std::min<std::size_t>(pending.size(), 1 + sc.below(5));
      text = "[";
      for (std::size_t k = 0; k < n; ++k) text += (k ? "," : "") + pending[k];
      if (sc.below(3) == 0) text += "," + pending[sc.below(n)];  // a duplicate
      failing = sc.below(4) == 0;
      if (failing) {
        text += R"(,{"kind":"register_set","dot":{"counter":1,"replica":"x"},"path":[{"kind":"key","key":"s"}],)"
                R"("value":"Null"})";
      }
      text += "]";
      const std::string a = outcome(apply_json(fast, text));
      ASSERT_EQ(a, outcome(apply_json(whole, text))) << where << " " << text;
      ASSERT_EQ(a.rfind("error", 0) == 0, failing) << where << " " << a;
    }
    if (failing) {
      ASSERT_EQ(fast.state(), state_before) << where;
      ASSERT_EQ(outcome(fast.value_json()), value_before) << where << " " << text;
      std::shuffle(pending.begin(), pending.end(), sc.rng_);
    } else {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    }
    ASSERT_EQ(fast.state(), whole.state()) << where;
    const std::string value = outcome(fast.value_json());
    ASSERT_EQ(value, outcome(whole.value_json())) << where << " " << text;
    auto restored = CrdtDocument::from_state(kSpec, fast.state(), "y");
    ASSERT_TRUE(restored.ok()) << where << " " << restored.error().text();
    ASSERT_EQ(outcome(restored->value_json()), value) << where << " " << text;
  }
}

TEST(AnchorGraphs, IncrementalDocumentsAgreeWithTheWalkAndTheirRestoredState) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) run(seed);
}

}  // namespace
}  // namespace ww::crdt::reducer
