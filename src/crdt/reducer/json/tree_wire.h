// The compact node tree and op log to and from the saved-state records.
#pragma once

#include "crdt/reducer/model/node_state.h"
#include "crdt/reducer/model/state.h"
#include "crdt/reducer/storage/op_log.h"
#include "crdt/reducer/storage/tree.h"

namespace ww::crdt::reducer {

Node node_from_wire(NodeState&& wire, ReplicaTable& replicas);
NodeState node_to_wire(const Node& node, const ReplicaTable& replicas);

CausalContext context_to_wire(const OpLog& log, const ReplicaTable& replicas);
FingerprintTable fingerprints_to_wire(const OpLog& log, const ReplicaTable& replicas);

}  // namespace ww::crdt::reducer
