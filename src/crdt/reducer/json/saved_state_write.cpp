/*
 * Writes the compact tree, op log and replica table as the saved-state JSON text, appending
 * everything to one output string. write_saved_state walks the state members in schema order and
 * passes the root to write_node. write_node dispatches on the node kind to the register, map/set
 * or sequence writer, and those call write_node again for nested nodes. Member names and opening
 * text come from model/schema.h, so members appear in the order it declares. Each sequence element
 * first tries put_element's stack-buffer form and falls back to write_element when that declines.
 */
#include "crdt/reducer/json/saved_state_write.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "crdt/reducer/model/schema.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {
namespace {

// Writes the dot set as a JSON array in for_each order, each dot written by the replica table; an
// empty set gives [].
void write_dots(const InternedDotSet& dots, const ReplicaTable& replicas, std::string& out) {
  out.push_back('[');
  bool first = true;
  dots.for_each([&](const InternedDot& d) {
    if (!first) out.push_back(',');
    first = false;
    replicas.write(d, out);
  });
  out.push_back(']');
}

using schema::Name;

// The kind's enum value is used as an index into schema::NodeMembers and kNodeTags, so the
// numbering of Node::Kind must match their order.
template <Node::Kind K>
using NodeMembers = std::tuple_element_t<static_cast<std::size_t>(K), schema::NodeMembers>;
template <Node::Kind K>
inline constexpr std::string_view kNodeOpen = schema::kTagged<schema::kNodeTags, static_cast<std::size_t>(K)>;

// A map entry or a set member: its node, then each set of dots that is
// not empty.
template <class M>
void write_entry(const Entry& e, const ReplicaTable& replicas, std::string& out) {
  schema::for_each_member<M>([&](auto n) {
    constexpr Name kName = decltype(n)::value;
    if constexpr (kName == Name::Node) {
      out.append(schema::kOpen<M, kName>);
      write_node(e.node, replicas, out);
    } else {
      // Any member other than Node, Removed and RemovalOps takes e.dots, so this one template
      // serves both map and set entries.
      const InternedDotSet& dots = kName == Name::Removed ? e.removed : kName == Name::RemovalOps ? e.removal_ops : e.dots;
      // Empty dot sets are left out, which kMapEntry and kSetEntry allow by marking these members
      // defaulted; the node member is always written.
      if (dots.empty()) return;
      out.append(schema::kNext<kName>);
      write_dots(dots, replicas, out);
    }
  });
  out.push_back('}');
}

// The common element, a register holding a short text with short replica
// names around it, written into a buffer on the stack and appended at once;
// false (nothing written) for any other.
bool put_element(const Element& e, bool first, const ReplicaTable& replicas, std::string& out) {
  // Only a register whose id, after and dot replicas all have short names qualifies, because the
  // buffer below is sized for three short replica puts; anything else returns false before out is
  // touched.
  const Node& n = e.node;
  if (!n.is(Node::Kind::Register) || !replicas.short_name(e.id.replica) ||
      (!e.after.none() && !replicas.short_name(e.after.replica)) ||
      (!n.dot().none() && !replicas.short_name(n.dot().replica))) {
    return false;
  }
  // Room for three replica puts (id, after, dot), one inline value, and 96 bytes for punctuation
  // and member names.
  char buf[3 * ReplicaTable::kMaxPut + StoredValue::kMaxPut + 96];
  char* p = buf;
  auto text = [&](std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  // The separating comma is written here, so the caller adds none when this returns true.
  if (!first) *p++ = ',';
  *p++ = '[';
  p = replicas.put(e.id, p);
  *p++ = ',';
  // all_members stops at the first member whose lambda returns false; the buffer is then abandoned
  // and out stays as it was, so the caller can fall back to write_element.
  const bool put = schema::all_members<schema::SequenceEntryMembers>([&](auto m) {
    constexpr Name kEntry = decltype(m)::value;
    text(schema::kOpen<schema::SequenceEntryMembers, kEntry>);
    if constexpr (kEntry == Name::After) {
      p = e.after.none() ? (text("null"), p) : replicas.put(e.after, p);
    } else if constexpr (kEntry == Name::Node) {
      text(kNodeOpen<Node::Kind::Register>);
      const bool value_put = schema::all_members<NodeMembers<Node::Kind::Register>>([&](auto r) {
        text(schema::kNext<decltype(r)::value>);
        if constexpr (decltype(r)::value == Name::Value) {
          if (!n.value().present()) {
            text("null");
          } else if (char* end = n.value().put_inline_str(p)) {
            p = end;
          } else {
            return false;
          }
        } else {
          p = n.dot().none() ? (text("null"), p) : replicas.put(n.dot(), p);
        }
        return true;
      });
      if (!value_put) return false;
      *p++ = '}';
    } else {
      text(e.inserted ? "true" : "false");
    }
    return true;
  });
  if (!put) return false;
  // Closes the entry object and the [id, entry] pair.
  text("}]");
  // Output reaches out only at this point, so a declined attempt leaves no partial text behind.
  out.append(buf, static_cast<std::size_t>(p - buf));
  return true;
}

// Writes a register as its tagged node object; a missing value or a missing dot each becomes null.
void write_register(const Node& node, const ReplicaTable& replicas, std::string& out) {
  out.append(kNodeOpen<Node::Kind::Register>);
  schema::append_members<NodeMembers<Node::Kind::Register>, true>(out, [&](auto n) {
    if constexpr (decltype(n)::value == Name::Value) {
      if (node.value().present()) {
        node.value().write_json(out);
      } else {
        out.append("null");
      }
    } else if (node.dot().none()) {
      out.append("null");
    } else {
      replicas.write(node.dot(), out);
    }
  });
}

// Map and set nodes share this writer: the single entries member is a JSON object keyed by each
// entry's key, in the table's for_each order, with the entry layout chosen by K.
template <Node::Kind K>
void write_entries(const EntryTable& table, const ReplicaTable& replicas, std::string& out) {
  using EntryMembers = std::conditional_t<K == Node::Kind::Map, schema::MapEntryMembers, schema::SetEntryMembers>;
  out.append(kNodeOpen<K>);
  schema::append_members<NodeMembers<K>, true>(out, [&](auto) {
    out.push_back('{');
    bool first = true;
    table.for_each([&](const Entry& e) {
      if (!first) out.push_back(',');
      first = false;
      json::append_str(e.key, out);
      out.push_back(':');
      write_entry<EntryMembers>(e, replicas, out);
    });
    out.push_back('}');
  });
}

// [id,{"after":..,"node":..,"inserted":..}]
void write_element(const Element& e, const ReplicaTable& replicas, std::string& out) {
  // General form of an element, used when put_element declines; a nested node is written through
  // write_node, and an absent node becomes null.
  out.push_back('[');
  replicas.write(e.id, out);
  out.push_back(',');
  schema::append_members<schema::SequenceEntryMembers>(out, [&](auto n) {
    constexpr Name kName = decltype(n)::value;
    if constexpr (kName == Name::After) {
      if (e.after.none()) {
        out.append("null");
      } else {
        replicas.write(e.after, out);
      }
    } else if constexpr (kName == Name::Node) {
      if (e.node.present()) {
        write_node(e.node, replicas, out);
      } else {
        out.append("null");
      }
    } else {
      out.append(e.inserted ? "true" : "false");
    }
  });
  out.push_back(']');
}

// Entries follow seq.ids, each resolved by handle in seq.elements; deletes are written as
// [id,[dots]] pairs in seq.deletes order.
void write_sequence(const SequenceNode& seq, const ReplicaTable& replicas, std::string& out) {
  out.append(kNodeOpen<Node::Kind::Sequence>);
  schema::append_members<NodeMembers<Node::Kind::Sequence>, true>(out, [&](auto n) {
    // The bracket and the first flag belong to each member in turn, so each array starts its own
    // comma sequence.
    out.push_back('[');
    bool first = true;
    if constexpr (decltype(n)::value == Name::Entries) {
      for (const IdHandle& ih : seq.ids) {
        const Element& e = seq.elements[ih.handle];
        // A successful put_element has already written its own comma, so only first is updated.
        if (put_element(e, first, replicas, out)) {
          first = false;
          continue;
        }
        if (!first) out.push_back(',');
        first = false;
        write_element(e, replicas, out);
      }
    } else {
      for (const DeleteRecord& d : seq.deletes) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('[');
        replicas.write(d.id, out);
        out.push_back(',');
        write_dots(d.dots, replicas, out);
        out.push_back(']');
      }
    }
    out.push_back(']');
  });
}

}  // namespace

// Sequence breaks out of the switch and is handled by the call after it.
void write_node(const Node& node, const ReplicaTable& replicas, std::string& out) {
  switch (node.kind()) {
    case Node::Kind::Register: return write_register(node, replicas, out);
    case Node::Kind::Map: return write_entries<Node::Kind::Map>(*node.map(), replicas, out);
    case Node::Kind::Set: return write_entries<Node::Kind::Set>(*node.set(), replicas, out);
    case Node::Kind::Sequence: break;
  }
  write_sequence(*node.sequence(), replicas, out);
}

void write_saved_state(const std::string& spec_hash, const OpLog& log, const ReplicaTable& replicas, const Node& root,
                       std::string& out) {
  schema::for_each_member<schema::StateMembers>([&](auto n) {
    constexpr Name kName = decltype(n)::value;
    // Fingerprints are left out when the log is empty; kState marks that member defaulted, so the
    // reader accepts its absence.
    if (kName == Name::Fingerprints && log.size() == 0) return;
    out.append(schema::kOpen<schema::StateMembers, kName>);
    if constexpr (kName == Name::StateVersion) {
      // The state version is always written as 1.
      out.push_back('1');
    } else if constexpr (kName == Name::SpecHash) {
      json::append_str(spec_hash, out);
    } else if constexpr (kName == Name::Context) {
      log.write_context(out, replicas);
    } else if constexpr (kName == Name::Fingerprints) {
      log.write_fingerprints(out, replicas);
    } else {
      write_node(root, replicas, out);
    }
  });
  out.push_back('}');
}

}  // namespace ww::crdt::reducer
