// The compact node tree and op log to and from the saved-state records.
#pragma once

#include <string_view>

#include "crdt/reducer/json/restored_state.h"
#include "crdt/reducer/model/node_state.h"
#include "crdt/reducer/model/state.h"
#include "crdt/reducer/storage/op_log.h"
#include "crdt/reducer/storage/tree.h"

namespace ww::crdt::reducer {

Node node_from_wire(NodeState&& wire, ReplicaTable& replicas);
NodeState node_to_wire(const Node& node, const ReplicaTable& replicas);

CausalContext context_to_wire(const OpLog& log, const ReplicaTable& replicas);
FingerprintTable fingerprints_to_wire(const OpLog& log, const ReplicaTable& replicas);

// The record road of a saved state: its records read by the general reader,
// then turned into the compact form. Not used in production: the oracle
// that tests and fuzzers hold the reader of saved states to.
Result<RestoredState> read_restored_state_by_records(std::string_view text);

}  // namespace ww::crdt::reducer
