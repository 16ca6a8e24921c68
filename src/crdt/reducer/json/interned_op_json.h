// Operations and deltas written straight from an interned operation.
#pragma once

#include <string>
#include <vector>

#include "crdt/reducer/model/list_write.h"
#include "crdt/reducer/storage/interned_op.h"
#include "crdt/reducer/storage/replica_table.h"

namespace ww::crdt::reducer {

// The operation's compact JSON text, exactly as write_crdt_op writes it.
void write_interned_op(const InternedOp& op, const ReplicaTable& replicas, std::string& out);

// [dot,...] or [id,...].
template <class Interned>
void write_interned_list(const std::vector<Interned>& items, const ReplicaTable& replicas, std::string& out) {
  write_list(items, [&](const Interned& item, std::string& o) { replicas.write(item, o); }, out);
}

// An element id, or null for none.
inline void write_interned_or_null(const InternedElementId& id, const ReplicaTable& replicas, std::string& out) {
  if (id.none()) {
    out.append("null");
  } else {
    replicas.write(id, out);
  }
}

}  // namespace ww::crdt::reducer
