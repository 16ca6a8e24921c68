// The record road of a saved state: readers of the state records (model/)
// over any deserializer (JSON text or parsed JSON), as the general reader
// reads them. A node state is tagged by its member "kind" and read in two
// steps (format/json/tagged.h): read from text, only its kind is
// interpreted while the text is read, and everything inside it is built
// afterwards. Production reads saved states straight into the compact form
// (restored_state.h); this road is the oracle its tests hold it against.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/reducer/json/dot_read.h"
#include "crdt/reducer/json/shapes.h"
#include "crdt/reducer/model/causal_context.h"
#include "crdt/reducer/model/dot.h"
#include "crdt/reducer/model/node_state.h"
#include "crdt/reducer/model/state.h"
#include "format/json/tagged.h"
#include "format/record/fields.h"
#include "format/record/keyed.h"
#include "format/record/list.h"
#include "format/record/option.h"
#include "format/record/pair.h"
#include "format/record/visitor.h"
#include "value/value_read.h"

namespace ww::crdt::reducer {

// These declarations let the readers call one another whatever their definition order; node and
// entry readers recurse into each other through nested nodes.
template <class D> Result<ReplicaCounters> read_replica_counters(D& de);
template <class D> Result<CausalContext> read_causal_context(D& de);
template <class D> Result<NodeState> read_node_state(D& de);
template <class D> Result<MapEntryState> read_map_entry(D& de);
template <class D> Result<SetEntryState> read_set_entry(D& de);
template <class D> Result<SequenceEntryState> read_sequence_entry(D& de);
// The pair lists: each read whole, then entered in list order.
template <class D> Result<std::map<ElementId, SequenceEntryState>> sequence_entries(D& de);
template <class D> Result<std::map<ElementId, DotSet>> sequence_deletes(D& de);
template <class D> Result<FingerprintTable> dot_fingerprints(D& de);
template <class D> Result<CrdtState> read_crdt_state(D& de);

namespace state_detail {

// Map and set entries differ only in the name of the dots that wrote them.
template <class Entry, DotSet Entry::*kWrites, class D>
Result<Entry> read_entry(D& de, const rec::RecordShape& shape) {
  // The four lambdas match the shape's member names by position: node, the writing dots chosen by
  // kWrites, removed, then removal_ops.
  Entry entry;
  WW_TRY(rec::read_fields(de, shape,
                          rec::fields([&](auto& d) { return rec::assign(entry.node, read_node_state(d)); },
                                      [&](auto& d) { return rec::assign(entry.*kWrites, read_dot_set(d)); },
                                      [&](auto& d) { return rec::assign(entry.removed, read_dot_set(d)); },
                                      [&](auto& d) { return rec::assign(entry.removal_ops, read_dot_set(d)); })));
  return entry;
}

// Wraps read_node_state as a reader object, like ReadElementId and ReadDot, so it can be passed to
// read_option for an optional node.
struct ReadNodeState {
  template <class D>
  Result<NodeState> operator()(D& d) const { return read_node_state(d); }
};

}  // namespace state_detail

template <class D>
Result<ReplicaCounters> read_replica_counters(D& de) {
  // Reads a keyed object from replica to u64 counter.
  return rec::read_keyed<ReplicaCounters>(de, [](auto& d) { return rec::read_u64(d); });
}

template <class D>
Result<CausalContext> read_causal_context(D& de) {
  CausalContext context;
  // kContext marks both members defaulted.
  WW_TRY(rec::read_fields(
      de, shapes::kContext,
      rec::fields([&](auto& d) { return rec::assign(context.compacted, read_replica_counters(d)); },
                  [&](auto& d) { return rec::assign(context.dots, read_dot_set(d)); })));
  return context;
}

template <class D>
Result<MapEntryState> read_map_entry(D& de) {
  // Map entries keep their writing dots in dots and set entries keep them in adds; kMapEntry and
  // kSetEntry require only the node.
  return state_detail::read_entry<MapEntryState, &MapEntryState::dots>(de, shapes::kMapEntry);
}

template <class D>
Result<SetEntryState> read_set_entry(D& de) {
  return state_detail::read_entry<SetEntryState, &SetEntryState::adds>(de, shapes::kSetEntry);
}

template <class D>
Result<SequenceEntryState> read_sequence_entry(D& de) {
  SequenceEntryState entry;
  // after and node are read as options, so null gives none; kSequenceEntry requires only its third
  // member, inserted.
  WW_TRY(rec::read_fields(
      de, shapes::kSequenceEntry,
      rec::fields(
          [&](auto& d) { return rec::read_option(d, ReadElementId{}, entry.after); },
          [&](auto& d) { return rec::read_option(d, state_detail::ReadNodeState{}, entry.node); },
          [&](auto& d) { return rec::assign(entry.inserted, rec::read_bool(d)); })));
  return entry;
}

template <class D>
Result<std::map<ElementId, SequenceEntryState>> sequence_entries(D& de) {
  // Pairs are [id, entry]; a repeated id fails with this message instead of overwriting the
  // earlier entry.
  return rec::read_pair_list<ElementId, SequenceEntryState>(
      de, ReadElementId{}, [](auto& d) { return read_sequence_entry(d); },
      "duplicate sequence element ID");
}

template <class D>
Result<std::map<ElementId, DotSet>> sequence_deletes(D& de) {
  return rec::read_pair_list<ElementId, DotSet>(de, ReadElementId{},
                                                [](auto& d) { return read_dot_set(d); },
                                                "duplicate sequence deletion ID");
}

template <class D>
Result<FingerprintTable> dot_fingerprints(D& de) {
  // Fingerprints are [dot, string] pairs keyed by dot; a repeated dot is an error.
  return rec::read_pair_list<Dot, std::string>(de, ReadDot{}, [](auto& d) { return rec::read_string(d); },
                                               "duplicate operation fingerprint dot");
}

template <class D>
Result<NodeState> read_node_state(D& de) {
  // read_tagged picks the kind member out of the node tags and keeps the rest for
  // content.read_fields; the tag index is cast directly to NodeState::Kind, so the tag order and
  // the enum must agree.
  WW_TRY_ASSIGN(json::TaggedContent content, json::read_tagged(de, schema::kTag, shapes::kNodeWhat,
                                                               rec::variant_names(schema::kNodeTags)));
  switch (static_cast<NodeState::Kind>(content.tag)) {
    case NodeState::Kind::Register: {
      RegisterState reg;
      // A register's value and dot are both options.
      WW_TRY(content.read_fields(
          shapes::kNodes[0],
          rec::fields([&](auto& d) { return rec::read_option(d, value_read::ReadValue{}, reg.value); },
                      [&](auto& d) { return rec::read_option(d, ReadDot{}, reg.dot); })));
      return NodeState(std::move(reg));
    }
    case NodeState::Kind::Map: {
      MapState map;
      // A map's single required member is a keyed object of map entries.
      WW_TRY(content.read_fields(shapes::kNodes[1], rec::fields([&](auto& d) {
        return rec::assign(map.entries, rec::read_keyed<decltype(map.entries)>(d, [](auto& v) { return read_map_entry(v); }));
      })));
      return NodeState(std::move(map));
    }
    case NodeState::Kind::Set: {
      SetState set;
      WW_TRY(content.read_fields(shapes::kNodes[2], rec::fields([&](auto& d) {
        return rec::assign(set.entries, rec::read_keyed<decltype(set.entries)>(d, [](auto& v) { return read_set_entry(v); }));
      })));
      return NodeState(std::move(set));
    }
    // Sequence breaks out of the switch and is read after it; kNodes[3] requires both entries and
    // deletes.
    case NodeState::Kind::Sequence: break;
  }
  SequenceState seq;
  WW_TRY(content.read_fields(shapes::kNodes[3],
                             rec::fields([&](auto& d) { return rec::assign(seq.entries, sequence_entries(d)); },
                                         [&](auto& d) { return rec::assign(seq.deletes, sequence_deletes(d)); })));
  return NodeState(std::move(seq));
}

template <class D>
Result<CrdtState> read_crdt_state(D& de) {
  CrdtState state;
  // The five lambdas follow kState's order: version, spec hash, context, fingerprints, root;
  // kState requires all of them except fingerprints.
  WW_TRY(rec::read_fields(
      de, shapes::kState,
      rec::fields([&](auto& d) { return rec::assign(state.state_version, rec::read_u32(d)); },
                  [&](auto& d) { return rec::assign(state.spec_hash, rec::read_string(d)); },
                  [&](auto& d) { return rec::assign(state.context, read_causal_context(d)); },
                  [&](auto& d) { return rec::assign(state.fingerprints, dot_fingerprints(d)); },
                  [&](auto& d) { return rec::assign(state.root, read_node_state(d)); })));
  return state;
}

}  // namespace ww::crdt::reducer
