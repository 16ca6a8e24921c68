/*
 * Turns a CrdtState into its compact JSON text by appending to one output string. write_crdt_state
 * walks the saved-state members in schema order. write_node_state opens each node with its tagged
 * "kind" member and then appends that kind's members after commas. Map entries, set members and
 * sequence entries recurse back into write_node_state for their child nodes. Each record is closed
 * by the writer that opened it, so nested calls never balance each other's braces.
 */
#include <cstddef>
#include <tuple>

#include "crdt/reducer/json/state_json.h"
#include "crdt/reducer/model/causal_context.h"
#include "crdt/reducer/model/list_write.h"
#include "crdt/reducer/model/schema.h"
#include "format/json/json_writer.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {
namespace {

using schema::Name;

// A map entry or a set member: its node, then each set of dots that is not
// empty; `writes` holds the dots that wrote it (a map entry's "dots", a set
// member's "adds").
template <class M, class Entry>
void write_entry(const Entry& entry, const DotSet& writes, std::string& out) {
  // Node is the first member of both entry schemas, so kOpen gives it the opening brace; every dot
  // set after it gets a leading comma.
  schema::for_each_member<M>([&](auto n) {
    constexpr Name kName = decltype(n)::value;
    if constexpr (kName == Name::Node) {
      out.append(schema::kOpen<M, kName>);
      write_node_state(entry.node, out);
    } else {
      // Example: a map entry whose removed and removal_ops are empty writes only
      // {"node":...,"dots":[...]}.
      const DotSet& dots = kName == Name::Removed ? entry.removed : kName == Name::RemovalOps ? entry.removal_ops : writes;
      // An empty set writes neither its key nor a list.
      if (dots.empty()) return;
      out.append(schema::kNext<kName>);
      write_list(dots, write_dot, out);
    }
  });
  // Closes the brace that kOpen opened for Node.
  out.push_back('}');
}

template <class Entries, class WriteEntry>
void write_entry_object(const Entries& entries, WriteEntry write_entry, std::string& out) {
  // Keys come out in the map's sorted order, so {"a":...,"b":...}; an empty map writes {}.
  out.push_back('{');
  bool first = true;
  for (const auto& [key, entry] : entries) {
    if (!first) out.push_back(',');
    first = false;
    json::append_str(key, out);
    out.push_back(':');
    write_entry(entry, out);
  }
  out.push_back('}');
}

// [[key,value],...]
template <class Pairs, class WriteKey, class WriteValue>
void write_pairs(const Pairs& pairs, WriteKey write_key, WriteValue write_value, std::string& out) {
  // Each pair becomes a two-element array, because a key such as an ElementId is not a JSON string
  // and cannot be an object key.
  write_list(
      pairs,
      [&](const auto& pair, std::string& o) {
        o.push_back('[');
        write_key(pair.first, o);
        o.push_back(',');
        write_value(pair.second, o);
        o.push_back(']');
      },
      out);
}

void write_register_state(const RegisterState& reg, std::string& out) {
  // kAfterTag is true because write_node_state has already written {"kind":"...", so both Value
  // and Dot take a leading comma. An absent value or dot is written as null rather than left out.
  schema::append_members<std::tuple_element_t<0, schema::NodeMembers>, true>(out, [&](auto n) {
    if constexpr (decltype(n)::value == Name::Value) {
      if (reg.value) {
        write_value_json(*reg.value, out);
      } else {
        out.append("null");
      }
    } else if (reg.dot) {
      write_dot(*reg.dot, out);
    } else {
      out.append("null");
    }
  });
}

void write_sequence_state(const SequenceState& seq, std::string& out) {
  // Entries and deletes are both written as [[id, ...],...] pairs. An empty sequence therefore
  // writes "entries":[],"deletes":[].
  schema::append_members<std::tuple_element_t<3, schema::NodeMembers>, true>(out, [&](auto n) {
    if constexpr (decltype(n)::value == Name::Entries) {
      write_pairs(seq.entries, write_element_id, write_sequence_entry, out);
    } else {
      write_pairs(
          seq.deletes, write_element_id, [](const DotSet& dots, std::string& o) { write_list(dots, write_dot, o); }, out);
    }
  });
}

}  // namespace

void write_node_state(const NodeState& node, std::string& out) {
  // with_kind turns the runtime kind into a constant to select the tag text. This writes
  // {"kind":"<tag>" with no closing brace, and the member writer below adds it.
  schema::with_kind<schema::NodeMembers>(static_cast<std::size_t>(node.kind()), [&](auto k) {
    out.append(schema::kTagged<schema::kNodeTags, k>);
  });
  switch (node.kind()) {
    case NodeState::Kind::Register: return write_register_state(*node.register_(), out);
    case NodeState::Kind::Map:
    case NodeState::Kind::Set: {
      // Both kinds have the same members.
      schema::append_members<std::tuple_element_t<1, schema::NodeMembers>, true>(out, [&](auto) {
        if (const MapState* map = node.map()) {
          write_entry_object(map->entries, write_map_entry, out);
        } else {
          write_entry_object(node.set()->entries, write_set_entry, out);
        }
      });
      return;
    }
    // Sequence leaves the switch so that the function ends on a path that returns.
    case NodeState::Kind::Sequence: break;
  }
  write_sequence_state(*node.sequence(), out);
}

void write_map_entry(const MapEntryState& entry, std::string& out) {
  // A map entry's writes are its dots.
  write_entry<schema::MapEntryMembers>(entry, entry.dots, out);
}

void write_set_entry(const SetEntryState& entry, std::string& out) {
  // A set member's writes are its adds.
  write_entry<schema::SetEntryMembers>(entry, entry.adds, out);
}

void write_sequence_entry(const SequenceEntryState& entry, std::string& out) {
  // A sequence entry is not tagged, so After opens the record with a brace. A missing after (the
  // start of the sequence) and a missing node are both written as null.
  schema::append_members<schema::SequenceEntryMembers>(out, [&](auto n) {
    constexpr Name kName = decltype(n)::value;
    if constexpr (kName == Name::After) {
      if (entry.after) {
        write_element_id(*entry.after, out);
      } else {
        out.append("null");
      }
    } else if constexpr (kName == Name::Node) {
      if (entry.node) {
        write_node_state(*entry.node, out);
      } else {
        out.append("null");
      }
    } else {
      out.append(entry.inserted ? "true" : "false");
    }
  });
}

void write_crdt_state(const CrdtState& state, std::string& out) {
  schema::for_each_member<schema::StateMembers>([&](auto n) {
    constexpr Name kName = decltype(n)::value;
    // Fingerprints is not the first member, so leaving it out drops only a ",\"fingerprints\":..."
    // run and the text stays valid.
    if (kName == Name::Fingerprints && state.fingerprints.empty()) return;
    out.append(schema::kOpen<schema::StateMembers, kName>);
    if constexpr (kName == Name::StateVersion) {
      json::append_u64(state.state_version, out);
    } else if constexpr (kName == Name::SpecHash) {
      json::append_str(state.spec_hash, out);
    } else if constexpr (kName == Name::Context) {
      write_causal_context(state.context, out);
    } else if constexpr (kName == Name::Fingerprints) {
      write_pairs(
          state.fingerprints, write_dot, [](const std::string& f, std::string& o) { json::append_str(f, o); }, out);
    } else {
      write_node_state(state.root, out);
    }
  });
  // Closes the brace that kOpen opened for StateVersion.
  out.push_back('}');
}

std::string crdt_state_to_json(const CrdtState& state) {
  // Appends into a new empty string.
  std::string out;
  write_crdt_state(state, out);
  return out;
}

}  // namespace ww::crdt::reducer
