// Compaction: forgetting the dots, fingerprints and tombstones that a
// frontier of fully observed counters makes unnecessary.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "crdt/crdt_spec.h"
#include "crdt/reducer/model/causal_context.h"
#include "crdt/reducer/storage/op_log.h"
#include "crdt/reducer/storage/tree.h"
#include "format/result.h"

namespace ww::crdt::reducer {

// A frontier with its replicas interned: dot_covered without looking a name
// up for every dot.
class InternedFrontier {
 public:
  InternedFrontier(const ReplicaCounters& frontier, const ReplicaTable& replicas);
  bool covers(const InternedDot& dot) const {
    if (dot.replica == kInitReplicaId) return true;
    return dot.counter <= (dot.replica < counters_.size() ? counters_[dot.replica] : 0);
  }
  bool covers_all(const InternedDotSet& dots) const {
    return dots.all_of([&](const InternedDot& d) { return covers(d); });
  }

 private:
  // By replica: the frontier's counter; 0, which covers counter 0 alone,
  // where the frontier does not name the replica.
  std::vector<std::uint64_t> counters_;
};

// Removes the covered tombstones in and below `node`; their number. A removed
// map entry or set member goes only when no later operation can tell: see
// `removable` in compact.cpp. A node whose kind differs from its policy's is
// left alone.
std::uint64_t compact_node(Node& node, const CrdtPolicy& policy, const InternedFrontier& frontier,
                           const ReplicaTable& replicas);

// Fails unless, for every replica of the frontier, every counter between the
// compacted prefix and the frontier's counter has been observed.
Status check_frontier_coverage(const OpLog& log, const ReplicaCounters& frontier, const ReplicaTable& replicas);

// A frontier text: one JSON object from replica to unsigned counter.
Result<ReplicaCounters> frontier_from_json(std::string_view text);

}  // namespace ww::crdt::reducer
