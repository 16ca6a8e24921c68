// Operations and deltas written straight from an interned operation.
#pragma once

#include <string>
#include <vector>

#include "crdt/reducer/storage/interned_op.h"
#include "crdt/reducer/storage/replica_table.h"

namespace ww::crdt::reducer {

// The operation's compact JSON text, exactly as write_crdt_op writes it.
void write_interned_op(const InternedOp& op, const ReplicaTable& replicas, std::string& out);

// [dot,...] or [id,...].
template <class Interned>
void write_interned_list(const std::vector<Interned>& items, const ReplicaTable& replicas, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    replicas.write(items[i], out);
  }
  out.push_back(']');
}

}  // namespace ww::crdt::reducer
