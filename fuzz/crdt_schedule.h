// The structured mode of crdt_document_fuzzer: the input is a program that
// builds operations rather than their bytes. Three replicas of one
// document, each with a twin that never compacts, exchange operations:
//   - local mutations, anchored at their sequence's elements, any element
//     id the replicas know (other sequences' included), ids the same call
//     will make (its own included) and ids never made;
//   - operations forged by two peers from a replica's view: the same
//     anchors, and an insert anchored at itself or at a later element of
//     its own batch;
//   - delivery of any operations in any order and batch, duplicates
//     included, so removals can arrive before the writes they remove;
//   - compaction at a frontier computed from what every replica has
//     applied: causally stable (every covered operation applied everywhere,
//     and every operation still in flight made after them or, loosely,
//     before them), or any frontier below one;
//   - restoring a replica from its saved state.
// Oracles: after every step each replica shows its twin's value (and, until
// it compacts, its twin's state); both give the same results; a refused
// call leaves a replica byte-identical; an accepted call leaves a state
// that the direct and general readers read alike; when every operation
// has reached every replica that accepts it, all replicas agree.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/crdt_spec.h"
#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/json_methods.h"
#include "crdt/reducer/document/testing.h"
#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/json/state_json.h"
#include "crdt_fixtures.h"
#include "crdt_reader_oracles.h"
#include "format/json/json_writer.h"
#include "fuzz_support.h"
#include "value/value_json.h"

namespace ww::fuzz::schedule {

using crdt::CrdtPolicy;
using crdt::reducer::CrdtDocument;
using crdt::reducer::CrdtDocumentTesting;
using crdt::reducer::CrdtOp;
using crdt::reducer::CrdtPath;
using crdt::reducer::CrdtPathSegment;
using crdt::reducer::Dot;
using crdt::reducer::ElementId;
using crdt::reducer::NodeState;

// The input's bytes, read front to back; zeros once it is used up.
class Source {
 public:
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }
  bool coin() { return (byte() & 1) != 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One addressable node of a replica's state, with its policy.
struct Place {
  CrdtPath path;
  const CrdtPolicy* policy;
  const NodeState* node;
};

// A replica's saved state read back, its places and the element ids it knows.
struct View {
  crdt::reducer::CrdtState state;
  std::vector<Place> places;
  std::vector<ElementId> ids;
};

inline void collect(const CrdtPolicy& policy, const NodeState& node, CrdtPath& path, View& view) {
  view.places.push_back({path, &policy, &node});
  if (const auto* map = node.map(); map && policy.map()) {
    for (const auto& [key, entry] : map->entries) {
      path.push_back(CrdtPathSegment::map_key(key));
      collect(policy.map()->child(key), entry.node, path, view);
      path.pop_back();
    }
  } else if (const auto* set = node.set(); set && policy.set()) {
    for (const auto& [key, entry] : set->entries) {
      path.push_back(CrdtPathSegment::member(key));
      collect(*policy.set()->element, entry.node, path, view);
      path.pop_back();
    }
  } else if (const auto* seq = node.sequence(); seq && policy.sequence()) {
    for (const auto& [id, entry] : seq->entries) {
      view.ids.push_back(id);
      if (!entry.node) continue;
      path.push_back(CrdtPathSegment::element(id));
      collect(*policy.sequence()->element, *entry.node, path, view);
      path.pop_back();
    }
    for (const auto& [id, dots] : seq->deletes) view.ids.push_back(id);
  }
}

inline constexpr std::string_view kKeys[] = {"a", "b", "id", "name", "k"};

inline Value leaf(Source& in) {
  switch (in.below(5)) {
    case 0: return Value::integer(in.byte() % 8);
    case 1: return Value::str(std::string(1, static_cast<char>('a' + in.byte() % 4)));
    case 2: return Value::floating(0.5 * (in.byte() % 4));
    case 3: return Value::boolean(in.coin());
    default: return Value::null();
  }
}

inline Value value_for(const CrdtPolicy& policy, Source& in, int depth);

// A set member: a value of the element policy that holds every identity path.
inline Value member_for(const crdt::SetPolicy& set, Source& in, int depth) {
  Value v = value_for(*set.element, in, depth + 1);
  if (set.keys.empty()) return v;
  if (!v.is(Value::Kind::Map)) v = Value::map({});
  for (const auto& path : set.keys) {
    Value* at = &v;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (!at->is(Value::Kind::Map)) *at = Value::map({});
      Value& next = at->as_map()[path[i]];
      if (i + 1 == path.size()) next = Value::integer(in.byte() % 4);
      at = &next;
    }
  }
  return v;
}

inline Value sequence_element(const crdt::SequencePolicy& seq, Source& in, int depth) {
  if (seq.materialization == crdt::SequenceMaterialization::String) {
    return Value::str(std::string(1, static_cast<char>('a' + in.byte() % 4)));
  }
  return value_for(*seq.element, in, depth + 1);
}

inline Value value_for(const CrdtPolicy& policy, Source& in, int depth) {
  if (const auto* map = policy.map()) {
    Value::Map m;
    if (depth > 3) return Value::map(std::move(m));
    for (const auto& [name, field] : map->fields) {
      if (in.coin()) m[name] = value_for(field, in, depth + 1);
    }
    for (std::size_t n = in.below(3); n > 0; --n) {
      const std::string key(kKeys[in.below(std::size(kKeys))]);
      if (!m.contains(key)) m[key] = value_for(map->child(key), in, depth + 1);
    }
    return Value::map(std::move(m));
  }
  if (const auto* set = policy.set()) {
    Value::List members;
    if (depth <= 3) {
      for (std::size_t n = in.below(3); n > 0; --n) members.push_back(member_for(*set, in, depth));
    }
    return Value::list(std::move(members));
  }
  if (const auto* seq = policy.sequence()) {
    const std::size_t n = depth > 3 ? 0 : in.below(3);
    if (seq->materialization == crdt::SequenceMaterialization::String) {
      std::string s;
      for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + in.byte() % 4));
      return Value::str(std::move(s));
    }
    Value::List items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(value_for(*seq->element, in, depth + 1));
    return Value::list(std::move(items));
  }
  return leaf(in);
}

// An operation as sent, with what its maker had applied when it was made.
struct Sent {
  CrdtOp op;
  std::string text;        // its written form
  std::vector<bool> seen;  // by index in the pool; shorter: the rest unseen
  std::array<bool, 3> applied{};
  bool refused = false;  // refused alone by some replica
  bool seen_by(std::size_t i) const { return i < seen.size() && seen[i]; }
};

class Schedule {
 public:
  static constexpr std::size_t kReplicas = 3;
  static constexpr std::size_t kMaxSteps = 48;
  static constexpr std::size_t kMaxPool = 96;

  Schedule(const CrdtFixture& fixture, Source in) : fixture_(fixture), in_(in) {
    auto spec = crdt::CrdtSpec::from_json(fixture.spec);
    WW_FUZZ_CHECK(spec.ok(), "fixture specification does not read", fixture.spec);
    spec_ = spec.take();
    for (std::size_t r = 0; r < kReplicas; ++r) {
      auto doc = CrdtDocument::create(fixture.spec, fixture.value, kNames[r]);
      auto twin = CrdtDocument::create(fixture.spec, fixture.value, kNames[r]);
      WW_FUZZ_CHECK(doc.ok() && twin.ok(), "the fixture's own value does not fit", fixture.value);
      docs_.push_back(doc.take());
      twins_.push_back(twin.take());
    }
    // One twin materialises in whole, so that it also checks the incremental road.
    CrdtDocumentTesting::set_whole_materialization(twins_[2], true);
  }

  void run() {
    for (std::size_t step = 0; step < kMaxSteps && !in_.empty(); ++step) {
      const std::size_t r = in_.below(kReplicas);
      switch (in_.below(8)) {
        // Every operation made stays in the pool: the frontiers take them all.
        case 0:
        case 1:
          if (pool_.size() < kMaxPool) mutate(r);
          break;
        case 2:
          if (pool_.size() < kMaxPool) forge(r);
          break;
        case 3:
        case 4: deliver(r); break;
        case 5: deliver_all(r, in_.coin()); break;
        case 6: compact(r); break;
        default: restore(r); break;
      }
      check_twin(r);
    }
    converge();
  }

 private:
  static constexpr const char* kNames[kReplicas] = {"a", "b", "c"};
  static constexpr const char* kPeers[2] = {"p", "q"};

  struct Before {
    std::string state;
    std::string value;
    std::uint64_t counter;
    bool operator==(const Before&) const = default;
  };

  static std::string outcome(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

  // With WW_FUZZ_TRACE set, each call is printed: to read a saved input's story.
  static void trace(const char* call, std::size_t r, std::string_view text) {
    static const bool on = std::getenv("WW_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s %s %.*s\n", kNames[r], call, static_cast<int>(text.size()), text.data());
  }
  static Before before(const CrdtDocument& d) { return {d.state(), outcome(d.value_json()), d.local_counter()}; }

  void view_of(std::size_t r, View& view) {
    auto state = crdt::reducer::crdt_state_from_json(docs_[r].state());
    WW_FUZZ_CHECK(state.ok(), "a saved state does not read", docs_[r].state(), state.error().text());
    view.state = state.take();
    CrdtPath path;
    collect(spec_.root, view.state.root, path, view);
    for (const Sent& s : pool_) {
      if (const auto* ins = std::get_if<CrdtOp::SequenceInsert>(&s.op.op)) {
        for (std::uint32_t i = 0; i < ins->values.size(); ++i) view.ids.push_back({ins->dot, i});
      }
    }
  }

  // An anchor for an insert into `seq`: none, one of its elements, any id
  // known, one never made, or one of `batch` (the ids that the same call
  // makes, its own included).
  std::optional<ElementId> anchor(const View& view, const NodeState& seq, const std::vector<Dot>& batch) {
    switch (in_.below(6)) {
      case 0: return std::nullopt;
      case 1: {
        const auto& entries = seq.sequence()->entries;
        if (entries.empty()) return std::nullopt;
        auto it = entries.begin();
        std::advance(it, in_.below(entries.size()));
        return it->first;
      }
      case 2:
        if (view.ids.empty()) return std::nullopt;
        return view.ids[in_.below(view.ids.size())];
      case 3: return ElementId{Dot{900u + in_.byte() % 4, "n"}, static_cast<std::uint32_t>(in_.below(3))};
      default:
        if (batch.empty()) return std::nullopt;
        return ElementId{batch[in_.below(batch.size())], static_cast<std::uint32_t>(in_.below(3))};
    }
  }

  std::vector<ElementId> some_ids(const View& view, const NodeState& seq) {
    std::vector<ElementId> ids;
    for (std::size_t n = 1 + in_.below(2); n > 0; --n) {
      const auto& entries = seq.sequence()->entries;
      if (in_.coin() && !entries.empty()) {
        auto it = entries.begin();
        std::advance(it, in_.below(entries.size()));
        ids.push_back(it->first);
      } else if (in_.coin() && !view.ids.empty()) {
        ids.push_back(view.ids[in_.below(view.ids.size())]);
      } else {
        ids.push_back({Dot{900u + in_.byte() % 4, "n"}, 0});
      }
    }
    return ids;
  }

  std::vector<Value> some_values(const crdt::SequencePolicy& seq) {
    std::vector<Value> values;
    for (std::size_t n = 1 + in_.below(3); n > 0; --n) values.push_back(sequence_element(seq, in_, 1));
    return values;
  }

  // A key for a map entry: one it holds, a field, or one of kKeys.
  std::string map_key(const Place& p) {
    const auto& entries = p.node->map()->entries;
    if (in_.coin() && !entries.empty()) {
      auto it = entries.begin();
      std::advance(it, in_.below(entries.size()));
      return it->first;
    }
    const auto& fields = p.policy->map()->fields;
    if (in_.coin() && !fields.empty()) {
      auto it = fields.begin();
      std::advance(it, in_.below(fields.size()));
      return it->first;
    }
    return std::string(kKeys[in_.below(std::size(kKeys))]);
  }

  std::string member_key(const Place& p) {
    const auto& entries = p.node->set()->entries;
    if (entries.empty() || in_.below(8) == 0) return "[]";
    auto it = entries.begin();
    std::advance(it, in_.below(entries.size()));
    return it->first;
  }

  static void put_value(const Value& v, std::string& out) { write_value_json(v, out); }
  static void put_str(std::string_view s, std::string& out) { json::append_str(s, out); }

  // One mutation at a place of `view`, as JSON text; `batch` holds the dots
  // that the call may give its operations.
  std::string mutation(const View& view, const std::vector<Dot>& batch) {
    const Place& p = view.places[in_.below(view.places.size())];
    std::string out = "{\"kind\":\"";
    auto path = [&] {
      out += "\",\"path\":";
      crdt::reducer::write_crdt_path(p.path, out);
    };
    if (p.node->map() && p.policy->map()) {
      const std::string key = map_key(p);
      if (in_.coin()) {
        out += "map_set";
        path();
        out += ",\"key\":";
        put_str(key, out);
        out += ",\"value\":";
        put_value(value_for(p.policy->map()->child(key), in_, 1), out);
      } else {
        out += "map_remove";
        path();
        out += ",\"key\":";
        put_str(key, out);
      }
    } else if (p.node->set() && p.policy->set()) {
      if (in_.coin()) {
        out += "set_add";
        path();
        out += ",\"value\":";
        put_value(member_for(*p.policy->set(), in_, 1), out);
      } else {
        out += "set_remove";
        path();
        out += ",\"key\":";
        put_str(member_key(p), out);
      }
    } else if (p.node->sequence() && p.policy->sequence()) {
      const auto& seq = *p.policy->sequence();
      auto values = [&] {
        out += ",\"values\":[";
        bool first = true;
        for (const Value& v : some_values(seq)) {
          if (!first) out.push_back(',');
          first = false;
          put_value(v, out);
        }
        out += "]";
      };
      switch (in_.below(3)) {
        case 0: {
          out += "sequence_insert";
          path();
          out += ",\"after\":";
          if (auto after = anchor(view, *p.node, batch)) {
            crdt::reducer::write_element_id(*after, out);
          } else {
            out += "null";
          }
          values();
          break;
        }
        case 1: {
          out += "sequence_delete";
          path();
          out += ",\"ids\":[";
          bool first = true;
          for (const ElementId& id : some_ids(view, *p.node)) {
            if (!first) out.push_back(',');
            first = false;
            crdt::reducer::write_element_id(id, out);
          }
          out += "]";
          break;
        }
        default:
          out += "sequence_splice";
          path();
          out += ",\"index\":" + std::to_string(in_.below(4)) + ",\"delete_count\":" + std::to_string(in_.below(3));
          values();
          break;
      }
    } else {
      out += "register_set";
      path();
      out += ",\"value\":";
      put_value(value_for(*p.policy, in_, 1), out);
    }
    out += "}";
    return out;
  }

  std::vector<bool> applied_by(std::size_t r) const {
    std::vector<bool> seen(pool_.size());
    for (std::size_t i = 0; i < pool_.size(); ++i) seen[i] = pool_[i].applied[r];
    return seen;
  }

  void add_to_pool(CrdtOp op, std::vector<bool> seen, std::optional<std::size_t> applied_at) {
    Sent s{std::move(op), {}, std::move(seen), {}, false};
    s.text = crdt::reducer::crdt_op_to_json(s.op);
    if (applied_at) s.applied[*applied_at] = true;
    pool_.push_back(std::move(s));
  }

  // Runs `f` on a replica and its twin: the same outcome, and a refused
  // call changes neither. Whether it succeeded; the outcome in `result`.
  template <class F>
  bool call(std::size_t r, const char* what, F f, std::string& result) {
    const Before was = before(docs_[r]);
    const Before twin_was = before(twins_[r]);
    auto got = f(docs_[r]);
    auto twin_got = f(twins_[r]);
    result = outcome(got);
    WW_FUZZ_CHECK(result == outcome(twin_got), what, result, outcome(twin_got));
    if (!got.ok()) {
      WW_FUZZ_CHECK(is_valid_utf8(result), "error text is not UTF-8", result);
      WW_FUZZ_CHECK(before(docs_[r]) == was, "a refused call changed the document", was.state, docs_[r].state());
      WW_FUZZ_CHECK(before(twins_[r]) == twin_was, "a refused call changed the document", twin_was.state,
                    twins_[r].state());
      return false;
    }
    check_state_readers(docs_[r].state());
    return true;
  }

  void mutate(std::size_t r) {
    View view;
    view_of(r, view);
    std::vector<Dot> batch;
    for (std::uint64_t c = 0; c < 4; ++c) batch.push_back({docs_[r].local_counter() + c, kNames[r]});
    std::string text = "[";
    for (std::size_t n = 1 + in_.below(3); n > 0; --n) {
      if (text.size() > 1) text.push_back(',');
      text += mutation(view, batch);
    }
    text += "]";
    check_mutation_readers(text);
    trace("mutate", r, text);
    const std::vector<bool> seen = applied_by(r);
    std::string result;
    if (!call(r, "a replica and its twin mutate differently",
              [&](CrdtDocument& d) { return crdt::reducer::mutate_json(d, text); }, result)) {
      return;
    }
    // {"ops":[...],"effect":...}: a string member cannot hold `],"effect":`
    // unescaped, so its first place ends the operations.
    const std::size_t end = result.find("],\"effect\":");
    WW_FUZZ_CHECK(result.starts_with("{\"ops\":[") && end != std::string::npos, "mutate result has no operations",
                  result);
    auto ops = crdt::reducer::crdt_ops_from_json(std::string_view(result).substr(7, end + 1 - 7));
    WW_FUZZ_CHECK(ops.ok(), "operations made by mutate do not read", result);
    for (CrdtOp& op : *ops) add_to_pool(std::move(op), seen, r);
  }

  // Operations that a peer makes from replica r's view, sent to no one yet.
  void forge(std::size_t r) {
    View view;
    view_of(r, view);
    const std::size_t peer = in_.below(2);
    std::vector<Dot> batch;
    for (std::size_t n = 1 + in_.below(3); n > 0; --n) batch.push_back({++peer_counters_[peer], kPeers[peer]});
    std::vector<bool> seen = applied_by(r);
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      if (pool_[i].op.dot().replica == kPeers[peer]) seen[i] = true;
    }
    std::string text = "[";
    for (const Dot& dot : batch) {
      const Place& p = view.places[in_.below(view.places.size())];
      CrdtOp op;
      if (const auto* map = p.node->map(); map && p.policy->map()) {
        std::string key = map_key(p);
        if (in_.coin()) {
          Value v = value_for(p.policy->map()->child(key), in_, 1);
          op.op = CrdtOp::MapSet{dot, p.path, std::move(key), std::move(v)};
        } else {
          std::vector<Dot> removed;
          if (auto it = map->entries.find(key); it != map->entries.end()) {
            removed.assign(it->second.dots.begin(), it->second.dots.end());
          }
          op.op = CrdtOp::MapRemove{dot, p.path, std::move(key), std::move(removed)};
        }
      } else if (const auto* set = p.node->set(); set && p.policy->set()) {
        if (in_.coin()) {
          op.op = CrdtOp::SetAdd{dot, p.path, member_for(*p.policy->set(), in_, 1)};
        } else {
          std::string key = member_key(p);
          std::vector<Dot> removed;
          if (auto it = set->entries.find(key); it != set->entries.end()) {
            removed.assign(it->second.adds.begin(), it->second.adds.end());
          }
          op.op = CrdtOp::SetRemove{dot, p.path, std::move(key), std::move(removed)};
        }
      } else if (p.node->sequence() && p.policy->sequence()) {
        if (in_.below(3) != 0) {
          auto after = anchor(view, *p.node, batch);
          op.op = CrdtOp::SequenceInsert{dot, p.path, std::move(after), some_values(*p.policy->sequence())};
        } else {
          op.op = CrdtOp::SequenceDelete{dot, p.path, some_ids(view, *p.node)};
        }
      } else {
        op.op = CrdtOp::RegisterSet{dot, p.path, value_for(*p.policy, in_, 1)};
      }
      if (text.size() > 1) text.push_back(',');
      crdt::reducer::write_crdt_op(op, text);
      add_to_pool(std::move(op), seen, std::nullopt);
    }
    text += "]";
    check_ops_readers(text);
  }

  bool apply(std::size_t r, const std::vector<std::size_t>& which) {
    std::string text = "[";
    for (std::size_t i : which) {
      if (text.size() > 1) text.push_back(',');
      text += pool_[i].text;
    }
    text += "]";
    trace("apply", r, text);
    std::string result;
    if (!call(r, "a replica and its twin apply differently",
              [&](CrdtDocument& d) { return crdt::reducer::apply_json(d, text); }, result)) {
      if (which.size() == 1) pool_[which[0]].refused = true;
      return false;
    }
    for (std::size_t i : which) pool_[i].applied[r] = true;
    return true;
  }

  // Any operations sent, in any order, repeats included.
  void deliver(std::size_t r) {
    if (pool_.empty()) return;
    std::vector<std::size_t> which;
    for (std::size_t n = 1 + in_.below(4); n > 0; --n) which.push_back(in_.below(pool_.size()));
    apply(r, which);
  }

  // Every operation that the replica has not applied, in the order made or
  // the reverse, in one call; when refused, one at a time, twice over.
  void deliver_all(std::size_t r, bool reverse) {
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      if (!pool_[i].applied[r]) which.push_back(i);
    }
    if (reverse) std::reverse(which.begin(), which.end());
    if (which.empty() || apply(r, which)) return;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i : which) {
        if (!pool_[i].applied[r]) apply(r, {i});
      }
    }
  }

  bool everywhere(const Sent& s) const { return s.applied[0] && s.applied[1] && s.applied[2]; }

  // The greatest frontier at which compaction is sound: every covered
  // operation applied by every replica, and every operation still in flight
  // made after each covered one (or, `loose`, not concurrent with it:
  // made before it also counts).
  crdt::reducer::ReplicaCounters stable_frontier(bool loose) const {
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::size_t>>> by_replica;
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      by_replica[pool_[i].op.dot().replica].push_back({pool_[i].op.dot().counter, i});
    }
    crdt::reducer::ReplicaCounters frontier;
    for (auto& [replica, ops] : by_replica) {
      std::sort(ops.begin(), ops.end());
      std::uint64_t stable = 0;
      for (const auto& [counter, i] : ops) {
        bool ok = everywhere(pool_[i]);
        for (std::size_t j = 0; ok && j < pool_.size(); ++j) {
          if (everywhere(pool_[j])) continue;
          ok = pool_[j].seen_by(i) || (loose && pool_[i].seen_by(j));
        }
        if (!ok) break;
        stable = counter;
      }
      if (stable > 0) frontier[replica] = stable;
    }
    return frontier;
  }

  void compact(std::size_t r) {
    crdt::reducer::ReplicaCounters frontier = stable_frontier(in_.coin());
    // Every replica starts from the same initial value.
    if (in_.coin()) frontier[std::string(crdt::reducer::kInitReplica)] = in_.below(3);
    for (auto& [replica, counter] : frontier) {
      if (in_.below(4) == 0) counter = counter * in_.byte() / 255;
    }
    std::string text = "{";
    for (const auto& [replica, counter] : frontier) {
      if (text.size() > 1) text.push_back(',');
      put_str(replica, text);
      text += ":" + std::to_string(counter);
    }
    text += "}";
    trace("compact", r, text);
    const Before was = before(docs_[r]);
    auto done = crdt::reducer::compact_json(docs_[r], text);
    if (!done.ok()) {
      WW_FUZZ_CHECK(before(docs_[r]) == was, "a refused compaction changed the document", text, done.error().text());
      return;
    }
    compacted_[r] = true;
    check_state_readers(docs_[r].state());
  }

  void restore(std::size_t r) {
    trace("restore", r, "");
    auto doc = CrdtDocument::from_state(fixture_.spec, docs_[r].state(), kNames[r]);
    auto twin = CrdtDocument::from_state(fixture_.spec, twins_[r].state(), kNames[r]);
    WW_FUZZ_CHECK(doc.ok() && twin.ok(), "a saved state does not restore", docs_[r].state());
    WW_FUZZ_CHECK(doc->state() == docs_[r].state() && twin->state() == twins_[r].state(),
                  "restoring changes the state", docs_[r].state(), doc->state());
    const bool whole = r == 2;
    docs_[r] = doc.take();
    twins_[r] = twin.take();
    if (whole) CrdtDocumentTesting::set_whole_materialization(twins_[r], true);
  }

  // Only the replica of a step changes in it.
  void check_twin(std::size_t r) {
    const std::string value = outcome(docs_[r].value_json());
    const std::string twin_value = outcome(twins_[r].value_json());
    WW_FUZZ_CHECK(value == twin_value, "a compacting replica and its never-compacting twin show other values", value,
                  twin_value);
    if (!compacted_[r]) {
      WW_FUZZ_CHECK(docs_[r].state() == twins_[r].state(), "a replica and its twin hold other states",
                    docs_[r].state(), twins_[r].state());
    }
  }

  // Every operation to every replica; then, unless some operation was
  // refused by one replica and applied by another, all show one value.
  void converge() {
    for (std::size_t r = 0; r < kReplicas; ++r) {
      deliver_all(r, false);
      check_twin(r);
    }
    for (const Sent& s : pool_) {
      const bool any = s.applied[0] || s.applied[1] || s.applied[2];
      if (any && !everywhere(s)) return;
    }
    const std::string value = outcome(docs_[0].value_json());
    for (std::size_t r = 1; r < kReplicas; ++r) {
      WW_FUZZ_CHECK(outcome(docs_[r].value_json()) == value, "replicas that applied the same operations disagree",
                    value, outcome(docs_[r].value_json()));
    }
  }

  const CrdtFixture& fixture_;
  Source in_;
  crdt::CrdtSpec spec_;
  std::vector<CrdtDocument> docs_;
  std::vector<CrdtDocument> twins_;
  std::array<bool, kReplicas> compacted_{};
  std::array<std::uint64_t, 2> peer_counters_{};
  std::vector<Sent> pool_;
};

}  // namespace ww::fuzz::schedule
