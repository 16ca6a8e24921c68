// The saved state's text, written straight from the compact form.
#pragma once

#include <string>

#include "crdt/reducer/storage/op_log.h"
#include "crdt/reducer/storage/replica_table.h"
#include "crdt/reducer/storage/tree.h"

namespace ww::crdt::reducer {

// The node's compact JSON text, exactly as write_node_state writes its record.
void write_node(const Node& node, const ReplicaTable& replicas, std::string& out);

// {"state_version":1,"spec_hash":...,"context":...,"fingerprints":...,"root":...}
void write_saved_state(const std::string& spec_hash, const OpLog& log, const ReplicaTable& replicas, const Node& root,
                       std::string& out);

}  // namespace ww::crdt::reducer
