/*
 * Fills an InternedOp from a CrdtOp. Dots and element ids go through ReplicaTable::intern, while
 * keys, values and path segments are held as pointers into the op. The op must therefore outlive
 * the InternedOp that was assigned from it.
 */
#include "crdt/reducer/storage/interned_op.h"

#include <variant>

namespace ww::crdt::reducer {

void InternedOp::assign_path(const CrdtPath& wire, ReplicaTable& replicas) {
  wire_path = &wire;
  path.clear();
  for (const CrdtPathSegment& seg : wire) {
    // key points at the segment's own key; only Element steps carry an interned id.
    InternedStep step{seg.kind, &seg.key, {}};
    if (seg.kind == CrdtPathSegment::Kind::Element) step.id = replicas.intern(seg.id);
    path.push_back(step);
  }
}

void InternedOp::assign(const CrdtOp& op, ReplicaTable& replicas) {
  kind = op.kind();
  dot = replicas.intern(op.dot());
  assign_path(op.path(), replicas);
  // Cleared first, so pointers left by a previously assigned op do not remain when this
  // alternative lacks those fields.
  key = nullptr;
  value = nullptr;
  values = nullptr;
  after = {};
  ids.clear();
  removed.clear();
  std::visit(
      [&](const auto& o) {
        if constexpr (requires { o.key; }) key = &o.key;
        if constexpr (requires { o.value; }) value = &o.value;
        if constexpr (requires { o.values; }) values = &o.values;
        // An absent after leaves the empty id, which stands for the start.
        if constexpr (requires { o.after; }) {
          if (o.after) after = replicas.intern(*o.after);
        }
        if constexpr (requires { o.ids; }) {
          for (const ElementId& id : o.ids) ids.push_back(replicas.intern(id));
        }
        if constexpr (requires { o.removed; }) {
          for (const Dot& d : o.removed) removed.push_back(replicas.intern(d));
        }
      },
      op.op);
}

}  // namespace ww::crdt::reducer
