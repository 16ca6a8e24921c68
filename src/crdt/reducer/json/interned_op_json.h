// An interned operation written back as text.
#pragma once

#include <string>

#include "crdt/reducer/storage/interned_op.h"
#include "crdt/reducer/storage/replica_table.h"

namespace ww::crdt::reducer {

// The operation's compact JSON text, exactly as write_crdt_op writes it.
void write_interned_op(const InternedOp& op, const ReplicaTable& replicas, std::string& out);

}  // namespace ww::crdt::reducer
