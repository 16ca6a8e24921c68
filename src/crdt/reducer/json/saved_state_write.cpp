#include "crdt/reducer/json/saved_state_write.h"

#include <cstring>

#include "format/json/json_writer.h"

namespace ww::crdt::reducer {
namespace {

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

// ,"name":[dot,...] unless the set is empty.
void write_dots_member(std::string_view name, const InternedDotSet& dots, const ReplicaTable& replicas,
                       std::string& out) {
  if (dots.empty()) return;
  out.append(",\"");
  out.append(name);
  out.append("\":");
  write_dots(dots, replicas, out);
}

// The common element, a register holding a short text with short replica
// names around it, written into a buffer on the stack and appended at once;
// false (nothing written) for any other.
bool put_element(const Element& e, bool first, const ReplicaTable& replicas, std::string& out) {
  const Node& n = e.node;
  if (!n.is(Node::Kind::Register) || !replicas.short_name(e.id.replica) ||
      (!e.after.none() && !replicas.short_name(e.after.replica)) ||
      (!n.dot().none() && !replicas.short_name(n.dot().replica))) {
    return false;
  }
  char buf[3 * ReplicaTable::kMaxPut + StoredValue::kMaxPut + 96];
  char* p = buf;
  auto text = [&](std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  if (!first) *p++ = ',';
  *p++ = '[';
  p = replicas.put(e.id, p);
  text(",{\"after\":");
  p = e.after.none() ? (text("null"), p) : replicas.put(e.after, p);
  text(",\"node\":{\"kind\":\"register\",\"value\":");
  if (!n.value().present()) {
    text("null");
  } else if (char* end = n.value().put_inline_str(p)) {
    p = end;
  } else {
    return false;
  }
  text(",\"dot\":");
  p = n.dot().none() ? (text("null"), p) : replicas.put(n.dot(), p);
  text(e.inserted ? "},\"inserted\":true}]" : "},\"inserted\":false}]");
  out.append(buf, static_cast<std::size_t>(p - buf));
  return true;
}

}  // namespace

void write_node(const Node& node, const ReplicaTable& replicas, std::string& out) {
  switch (node.kind()) {
    case Node::Kind::Register:
      out.append("{\"kind\":\"register\",\"value\":");
      if (node.value().present()) {
        node.value().write_json(out);
      } else {
        out.append("null");
      }
      out.append(",\"dot\":");
      if (node.dot().none()) {
        out.append("null");
      } else {
        replicas.write(node.dot(), out);
      }
      out.push_back('}');
      return;
    case Node::Kind::Map:
    case Node::Kind::Set: {
      const bool is_map = node.is(Node::Kind::Map);
      out.append(is_map ? "{\"kind\":\"map\",\"entries\":{" : "{\"kind\":\"set\",\"entries\":{");
      bool first = true;
      node.entries()->for_each([&](const Entry& e) {
        if (!first) out.push_back(',');
        first = false;
        json::append_str(e.key, out);
        out.append(":{\"node\":");
        write_node(e.node, replicas, out);
        write_dots_member(is_map ? "dots" : "adds", e.dots, replicas, out);
        write_dots_member("removed", e.removed, replicas, out);
        write_dots_member("removal_ops", e.removal_ops, replicas, out);
        out.push_back('}');
      });
      out.append("}}");
      return;
    }
    case Node::Kind::Sequence: break;
  }
  const SequenceNode& seq = *node.sequence();
  out.append("{\"kind\":\"sequence\",\"entries\":[");
  bool first = true;
  for (const IdHandle& ih : seq.ids) {
    const Element& e = seq.elements[ih.handle];
    if (put_element(e, first, replicas, out)) {
      first = false;
      continue;
    }
    if (!first) out.push_back(',');
    first = false;
    out.push_back('[');
    replicas.write(e.id, out);
    out.append(",{\"after\":");
    if (e.after.none()) {
      out.append("null");
    } else {
      replicas.write(e.after, out);
    }
    out.append(",\"node\":");
    if (e.node.present()) {
      write_node(e.node, replicas, out);
    } else {
      out.append("null");
    }
    out.append(e.inserted ? ",\"inserted\":true}]" : ",\"inserted\":false}]");
  }
  out.append("],\"deletes\":[");
  first = true;
  for (const DeleteRecord& d : seq.deletes) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('[');
    replicas.write(d.id, out);
    out.push_back(',');
    write_dots(d.dots, replicas, out);
    out.push_back(']');
  }
  out.append("]}");
}

void write_saved_state(const std::string& spec_hash, const OpLog& log, const ReplicaTable& replicas, const Node& root,
                       std::string& out) {
  out.append("{\"state_version\":1,\"spec_hash\":");
  json::append_str(spec_hash, out);
  out.append(",\"context\":");
  log.write_context(out, replicas);
  if (log.size() != 0) {
    out.append(",\"fingerprints\":");
    log.write_fingerprints(out, replicas);
  }
  out.append(",\"root\":");
  write_node(root, replicas, out);
  out.push_back('}');
}

}  // namespace ww::crdt::reducer
