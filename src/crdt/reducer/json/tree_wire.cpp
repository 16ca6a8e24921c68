/*
 * Converts between the written node state, whose dots carry replica strings, and the compact tree,
 * whose dots are interned through a ReplicaTable. node_from_wire consumes its input by move and
 * recurses through entries and sequence elements, interning each dot and element id into the
 * shared table. node_to_wire walks the same shape back, mapping each interned dot to its wire
 * form. context_to_wire and fingerprints_to_wire build the causal context and the fingerprint
 * table from the op log's records. read_restored_state_by_records chains the JSON reader with
 * node_from_wire and interns into the restored state's own replica table.
 */
#include "crdt/reducer/json/tree_wire.h"

#include <utility>

#include "crdt/crdt_spec.h"
#include "crdt/reducer/json/state_json.h"

namespace ww::crdt::reducer {
namespace {

// Wire sets are ascending, and interning keeps the order of dots.
InternedDotSet dots_from_wire(const DotSet& wire, ReplicaTable& replicas) {
  InternedDotSet out;
  for (const Dot& d : wire) out.push_back(replicas.intern(d));
  return out;
}

DotSet dots_to_wire(const InternedDotSet& dots, const ReplicaTable& replicas) {
  DotSet out;
  // The end hint makes each insertion constant time when dots arrive in ascending order; in any
  // other order the set still sorts them.
  dots.for_each([&](const InternedDot& d) { out.emplace_hint(out.end(), replicas.wire(d)); });
  return out;
}

template <class WireEntry>
void entries_from_wire(std::map<std::string, WireEntry, std::less<>>&& wire, EntryTable& table,
                       ReplicaTable& replicas) {
  for (auto& [key, w] : wire) {
    // Entries are pushed in the wire map's key order, and the child node is converted first.
    Entry& e = table.push_back(key, node_from_wire(std::move(w.node), replicas));
    // MapEntryState has dots and SetEntryState has adds; either one lands in Entry::dots.
    if constexpr (requires(const WireEntry& entry) { entry.dots; }) {
      e.dots = dots_from_wire(w.dots, replicas);
    } else {
      e.dots = dots_from_wire(w.adds, replicas);
    }
    e.removed = dots_from_wire(w.removed, replicas);
    e.removal_ops = dots_from_wire(w.removal_ops, replicas);
  }
}

template <class WireEntry>
void entries_to_wire(const EntryTable& table, std::map<std::string, WireEntry, std::less<>>& wire,
                     const ReplicaTable& replicas) {
  table.for_each([&](const Entry& e) {
    // The wire entry is built positionally: node, writes, removed, removal_ops. Both entry structs
    // declare their fields in this order.
    wire.emplace_hint(wire.end(), e.key,
                      WireEntry{node_to_wire(e.node, replicas), dots_to_wire(e.dots, replicas),
                                dots_to_wire(e.removed, replicas), dots_to_wire(e.removal_ops, replicas)});
  });
}

// All elements are pushed before any delete is read, so find can locate each deleted element.
void sequence_from_wire(SequenceState&& wire, SequenceNode& seq, ReplicaTable& replicas) {
  for (auto& [id, w] : wire.entries) {
    Element e;
    e.id = replicas.intern(id);
    if (w.after) e.after = replicas.intern(*w.after);
    if (w.node) e.node = node_from_wire(std::move(*w.node), replicas);
    e.inserted = w.inserted;
    seq.push_back(std::move(e));
  }
  for (auto& [id, dots] : wire.deletes) {
    const InternedElementId interned = replicas.intern(id);
    seq.deletes.push_back(DeleteRecord{interned, dots_from_wire(dots, replicas)});
    // A delete that names an element not present is still recorded, but it marks nothing.
    const std::uint32_t h = seq.find(interned, replicas);
    if (h != kNoHandle) seq.elements[h].deleted = true;
  }
  // The order is rebuilt only once every element and deleted flag is in place.
  seq.order.rebuild(seq, replicas);
}

}  // namespace

Node node_from_wire(NodeState&& wire, ReplicaTable& replicas) {
  // Starts from the empty node of the same kind, so an absent value or dot below simply leaves it
  // unset.
  Node node = Node::empty(wire.kind());
  switch (wire.kind()) {
    case NodeState::Kind::Register: {
      RegisterState& reg = *wire.register_();
      if (reg.value) node.value() = StoredValue(*reg.value);
      if (reg.dot) node.set_dot(replicas.intern(*reg.dot));
      break;
    }
    case NodeState::Kind::Map: entries_from_wire(std::move(wire.map()->entries), *node.map(), replicas); break;
    case NodeState::Kind::Set: entries_from_wire(std::move(wire.set()->entries), *node.set(), replicas); break;
    case NodeState::Kind::Sequence: sequence_from_wire(std::move(*wire.sequence()), *node.sequence(), replicas); break;
  }
  return node;
}

NodeState node_to_wire(const Node& node, const ReplicaTable& replicas) {
  switch (node.kind()) {
    case Node::Kind::Register: {
      RegisterState reg;
      if (node.value().present()) reg.value = node.value().get();
      if (!node.dot().none()) reg.dot = replicas.wire(node.dot());
      return reg;
    }
    case Node::Kind::Map: {
      MapState map;
      entries_to_wire(*node.map(), map.entries, replicas);
      return map;
    }
    case Node::Kind::Set: {
      SetState set;
      entries_to_wire(*node.set(), set.entries, replicas);
      return set;
    }
    // Sequence leaves the switch and is handled by the tail, so every kind returns.
    case Node::Kind::Sequence: break;
  }
  const SequenceNode& seq = *node.sequence();
  SequenceState out;
  // Elements are visited through ids and emplaced with an end hint; this is constant time each
  // when the ids come in ascending order.
  for (const IdHandle& ih : seq.ids) {
    const Element& e = seq.elements[ih.handle];
    SequenceEntryState w;
    if (!e.after.none()) w.after = replicas.wire(e.after);
    if (e.node.present()) w.node = node_to_wire(e.node, replicas);
    w.inserted = e.inserted;
    out.entries.emplace_hint(out.entries.end(), replicas.wire(e.id), std::move(w));
  }
  for (const DeleteRecord& d : seq.deletes) {
    out.deletes.emplace_hint(out.deletes.end(), replicas.wire(d.id), dots_to_wire(d.dots, replicas));
  }
  return out;
}

CausalContext context_to_wire(const OpLog& log, const ReplicaTable& replicas) {
  CausalContext out;
  out.compacted = log.compacted;
  // Compacted prefixes are copied as they are, and each log record contributes its dot.
  for (const OpLog::Record& r : log.records()) out.dots.emplace_hint(out.dots.end(), replicas.wire(r.dot()));
  return out;
}

FingerprintTable fingerprints_to_wire(const OpLog& log, const ReplicaTable& replicas) {
  FingerprintTable out;
  for (const OpLog::Record& r : log.records()) {
    // Each record's dot maps to that record's fingerprint text.
    out.emplace_hint(out.end(), replicas.wire(r.dot()), log.fingerprint_text(r));
  }
  return out;
}

Result<RestoredState> read_restored_state_by_records(std::string_view text) {
  // A reading error ends the call before any state is built.
  WW_TRY_ASSIGN(CrdtState wire, crdt_state_from_json(text));
  RestoredState out;
  out.state_version = wire.state_version;
  out.spec_hash = std::move(wire.spec_hash);
  out.compacted = std::move(wire.context.compacted);
  for (const Dot& d : wire.context.dots) out.dots.push_back(out.replicas.intern(d));
  for (const auto& [dot, fingerprint] : wire.fingerprints) out.add_fingerprint(out.replicas.intern(dot), fingerprint);
  out.root = node_from_wire(std::move(wire.root), out.replicas);
  return out;
}

}  // namespace ww::crdt::reducer
