#include "crdt/reducer/document/compact.h"

#include <algorithm>
#include <string>

#include "crdt/reducer/document/body.h"
#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/removed.h"
#include "crdt/reducer/json/state_read.h"
#include "format/json/text_de.h"

namespace ww::crdt::reducer {
namespace {

// Whether forgetting `node`, the value of a removed entry, is invisible to
// every later operation once the removal is everywhere: every write recorded
// in and below it stays hidden by the removals from the entry down to it
// (so that adding the entry again shows none of them), each of those
// removals is covered (so that no write it names is still on its way here),
// and no sequence below it holds an element or a deletion record (a hidden
// element still anchors the elements inserted after it later).
bool forgettable(const Node& node, const RemovedChain* removed, const InternedFrontier& frontier,
                 const ReplicaTable& replicas) {
  if (!node.present()) return true;
  if (node.is(Node::Kind::Register)) return node.dot().none() || removed_contains(removed, node.dot(), replicas);
  if (const EntryTable* entries = node.entries()) {
    bool ok = true;
    entries->for_each([&](const Entry& e) {
      if (!ok) return;
      RemovedChain link{};
      const RemovedChain* r = extend_removed(removed, e.removed, link);
      ok = frontier.covers_all(e.removed) && all_removed(e.dots, r, replicas) &&
           forgettable(e.node, r, frontier, replicas);
    });
    return ok;
  }
  return node.sequence()->ids.empty() && node.sequence()->deletes.empty();
}

// Dead (every dot that keeps it alive is removed), its removal and every dot
// the removal names covered (so that no write it names is still on its way
// here), and its value forgettable.
bool removable(const Entry& entry, const InternedFrontier& frontier, const ReplicaTable& replicas) {
  if (entry.removal_ops.empty()) return false;
  RemovedChain link{};
  const RemovedChain* removed = extend_removed(nullptr, entry.removed, link);
  return all_removed(entry.dots, removed, replicas) && frontier.covers_all(entry.removal_ops) &&
         frontier.covers_all(entry.removed) && forgettable(entry.node, removed, frontier, replicas);
}

}  // namespace

InternedFrontier::InternedFrontier(const ReplicaCounters& frontier, const ReplicaTable& replicas)
    : counters_(replicas.size(), 0) {
  for (const auto& [replica, counter] : frontier) {
    const std::uint32_t id = replicas.find(replica);
    if (id != kNoReplica) counters_[id] = counter;
  }
}

std::uint64_t compact_node(Node& node, const CrdtPolicy& policy, const InternedFrontier& frontier,
                           const ReplicaTable& replicas) {
  if (node.kind() != policy.kind()) return 0;
  std::uint64_t n = 0;
  if (EntryTable* map = node.map()) {
    const MapPolicy& mp = *policy.map();
    map->for_each([&](Entry& e) { n += compact_node(e.node, mp.child(e.key), frontier, replicas); });
    n += map->erase_if([&](const Entry& e) { return removable(e, frontier, replicas); });
  } else if (EntryTable* set = node.set()) {
    const CrdtPolicy& element = *policy.set()->element;
    set->for_each([&](Entry& e) { n += compact_node(e.node, element, frontier, replicas); });
    n += set->erase_if([&](const Entry& e) { return removable(e, frontier, replicas); });
  } else if (SequenceNode* seq = node.sequence()) {
    const CrdtPolicy& element = *policy.sequence()->element;
    for (const IdHandle& ih : seq->ids) {
      Element& e = seq->elements[ih.handle];
      if (!e.node.present()) continue;
      n += compact_node(e.node, element, frontier, replicas);
      if (!e.deleted || !frontier.covers(e.id.dot())) continue;
      const DeleteRecord* record = seq->find_delete(e.id, replicas);
      if (record != nullptr && frontier.covers_all(record->dots)) {
        e.node = Node();
        ++n;
      }
    }
  }
  return n;
}

Status check_frontier_coverage(const OpLog& log, const ReplicaCounters& frontier, const ReplicaTable& replicas) {
  for (const auto& [replica, counter] : frontier) {
    auto c = log.compacted.find(replica);
    const std::uint64_t base = c != log.compacted.end() ? c->second : 0;
    if (counter <= base) continue;
    // Records are ordered by counter first: walk the counters base+1 .. counter.
    const std::uint32_t id = replicas.find(replica);
    std::uint64_t seen = 0;
    if (id != kNoReplica) {
      const auto& records = log.records();
      auto from = records.lower_bound([&](const OpLog::Record& r) { return r.counter <= base; });
      for (auto it = records.at_iter(from); it != records.end() && it->counter <= counter; ++it) {
        if (it->replica == id) ++seen;
      }
    }
    if (seen != counter - base) {
      return Error::custom("compaction frontier " + replica + ":" + std::to_string(counter) +
                           " is not covered by contiguous observed dots after " + std::to_string(base));
    }
  }
  return {};
}

Result<ReplicaCounters> frontier_from_json(std::string_view text) {
  return json::read_whole(text, false, [](json::TextDe& de) {
    return read_replica_counters(de);
  });
}

Result<std::uint64_t> CrdtDocument::compact(const ReplicaCounters& frontier) {
  Body& b = *body_;
  WW_TRY(check_frontier_coverage(b.log, frontier, b.replicas));
  const InternedFrontier covered(frontier, b.replicas);
  const std::uint64_t removed = compact_node(b.root, spec_.root, covered, b.replicas);
  for (const auto& [replica, counter] : frontier) {
    auto [it, fresh] = b.log.compacted.try_emplace(replica, counter);
    if (!fresh) it->second = std::max(it->second, counter);
  }
  b.log.erase_if([&](const OpLog::Record& r) { return covered.covers(r.dot()); });
  // The value is unchanged; the shown sizes of sequences keep.
  return removed;
}

}  // namespace ww::crdt::reducer
