/*
 * Turns node state back into plain Values. Materializer descends a node and its policy together,
 * and their kinds must match. It threads a RemovedChain built from the enclosing entries'
 * removals, so a dot removed further up hides everything below it. Map entries, set members and
 * sequence elements recurse into node(). A register with no live dot yields nothing: a map keeps
 * such a key as Null, while sets and sequences drop it. Sequence order is either walked afresh
 * from anchors or taken from the kept order; in Live mode the size each element adds is written
 * back. The free functions compute the anchor walk for interned and saved-state sequences and
 * check string elements.
 */
#include "crdt/reducer/document/materialize.h"

#include <utility>

#include "crdt/reducer/document/messages.h"

namespace ww::crdt::reducer {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) gives 1 and
// "ab" gives 2; the bytes themselves are not validated.
std::size_t scalar_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

class Materializer {
 public:
  Materializer(const ReplicaTable& replicas, OrderSource order) : replicas_(replicas), order_(order) {}

  Result<std::optional<Value>> node(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed) {
    // Every kind is checked against its policy before dispatch, so the unchecked policy accessors
    // below match the node's kind.
    if (node.kind() != policy.kind()) return Error::custom(kIncompatibleState);
    switch (node.kind()) {
      case Node::Kind::Register: return register_(node, removed);
      case Node::Kind::Map: return map(*node.map(), *policy.map(), removed);
      case Node::Kind::Set: return set(*node.set(), *policy.set(), removed);
      case Node::Kind::Sequence: break;
    }
    return sequence(*node.sequence(), *policy.sequence(), removed);
  }

 private:
  std::optional<Value> register_(const Node& reg, const RemovedChain* removed) const {
    // A register is absent when it has no dot or when an enclosing removal covers its dot; a live
    // dot without a stored value reads as Null.
    if (reg.dot().none() || removed_contains(removed, reg.dot(), replicas_)) return std::nullopt;
    return reg.value().present() ? reg.value().get() : Value::null();
  }

  Result<std::optional<Value>> map(const EntryTable& map, const MapPolicy& policy, const RemovedChain* removed) {
    Value::Map out;
    WW_TRY(entries(
        map, removed, [&](const Entry& entry) -> const CrdtPolicy& { return policy.child(entry.key); },
        [&](const Entry& entry, std::optional<Value>&& v) {
          // The end hint is cheapest when for_each yields ascending keys, and the resulting map is
          // correct in any order.
          out.emplace_hint(out.end(), entry.key, v ? std::move(*v) : Value::null());
        }));
    return std::optional<Value>(Value::map(std::move(out)));
  }

  Result<std::optional<Value>> set(const EntryTable& set, const SetPolicy& policy, const RemovedChain* removed) {
    Value::List out;
    WW_TRY(entries(
        set, removed, [&](const Entry&) -> const CrdtPolicy& { return *policy.element; },
        [&](const Entry&, std::optional<Value>&& v) {
          // A member whose node yields nothing is dropped, unlike a map key, which stays as Null.
          if (v) out.push_back(std::move(*v));
        }));
    return std::optional<Value>(Value::list(std::move(out)));
  }

  // Each entry of a map or set that some dot keeps, materialised by the
  // policy `child` gives it and handed to `take`; the first error ends it.
  template <class Child, class Take>
  Status entries(const EntryTable& table, const RemovedChain* removed, Child&& child, Take&& take) {
    Status status;
    table.for_each([&](const Entry& entry) {
      // After the first error, every later entry returns at once, so `status` keeps that first
      // error.
      if (!status.ok()) return;
      // `link` is the storage extend_removed may point `r` at, and it lives for this callback,
      // which covers the recursive node() call.
      RemovedChain link{};
      const RemovedChain* r = extend_removed(removed, entry.removed, link);
      // An entry is skipped when every dot keeping it is removed, whether by its own removals or
      // by ones further up the chain.
      if (all_removed(entry.dots, r, replicas_)) return;
      Result<std::optional<Value>> v = node(entry.node, child(entry), r);
      if (!v.ok()) {
        status = v.take_error();
        return;
      }
      take(entry, v.take());
    });
    return status;
  }

  Result<std::optional<Value>> sequence(const SequenceNode& seq, const SequencePolicy& policy,
                                        const RemovedChain* removed) {
    const bool as_string = policy.materialization == SequenceMaterialization::String;
    const CrdtPolicy& element = *policy.element;
    Value::List values;
    std::string text;
    // A string's element checks come after every element has materialised.
    std::optional<Error> bad_string;
    // Walk mode builds its own order in the loop below; Kept and Live read the sequence's settled
    // order.
    const SequenceOrder* order = order_ == OrderSource::Walk ? nullptr : &seq.settled_order(replicas_);
    // Live writes each element's shown size back into the kept order, which means casting away
    // const on the sequence.
    auto* kept = order_ == OrderSource::Live ? const_cast<SequenceNode*>(&seq) : nullptr;
    if (kept != nullptr) {
      kept->order.take_relaid();
      kept->order.defer_sums();  // every element's shown size is set below
    }

    // What the element adds to the value: 1 in a list, its UTF-8 length in a string.
    auto visit = [&](std::uint32_t h) -> Result<std::uint8_t> {
      const Element& e = seq.elements[h];
      std::uint8_t shown = 0;
      // An element adds nothing when it has no node, is deleted, or has its own id's dot removed
      // by the enclosing chain.
      if (e.node.present() && !e.deleted && !removed_contains(removed, e.id.dot(), replicas_)) {
        // This fast path reads the register directly instead of recursing; it applies the same
        // presence test as register_.
        if (as_string && e.node.is(Node::Kind::Register) && element.is(CrdtPolicy::Kind::Register)) {
          // The common element: a register holding one character.
          const Node& reg = e.node;
          if (!reg.dot().none() && !removed_contains(removed, reg.dot(), replicas_)) {
            // A live register counts as 1 even if it fails the string checks; the first failure is
            // kept and returned after the loop.
            shown = 1;
            // An earlier failure is left in place, and this element's text is not appended.
            if (bad_string) {
            } else if (!reg.value().present() || reg.value().kind() != Value::Kind::Str) {
              bad_string = Error::custom(kStringElementNotString);
            } else if (scalar_count(reg.value().str()) != 1) {
              bad_string = Error::custom(kStringElementNotOneScalar);
            } else {
              text.append(reg.value().str());
              // The shown size is the byte length: "é" adds 2, "a" adds 1.
              shown = static_cast<std::uint8_t>(reg.value().str().size());
            }
          }
        } else {
          // Other elements recurse with the same removal chain, because sequence elements add no
          // removals of their own.
          WW_TRY_ASSIGN(std::optional<Value> v, node(e.node, element, removed));
          if (v) {
            shown = 1;
            if (!as_string) {
              values.push_back(std::move(*v));
            } else if (!bad_string) {
              Status ok = check_string_element(*v);
              if (!ok.ok()) {
                bad_string = ok.take_error();
              } else {
                text.append(v->as_str());
                shown = static_cast<std::uint8_t>(v->as_str().size());
              }
            }
          }
        }
      }
      return shown;
    };

    if (order_ == OrderSource::Walk) {
      // In Walk mode, shown sizes are computed but not recorded anywhere.
      for (std::uint32_t h : walk_sequence_order(seq, replicas_)) WW_TRY(visit(h));
    } else {
      for (auto c = order->begin(); !order->at_end(c); c = order->next(c)) {
        WW_TRY_ASSIGN(std::uint8_t shown, visit(order->handle(c)));
        // Every element in the kept order gets a size, including 0 for hidden ones.
        if (kept != nullptr) kept->order.set_shown(c, shown);
      }
    }
    if (bad_string) return std::move(*bad_string);
    if (as_string) return std::optional<Value>(Value::str(std::move(text)));
    return std::optional<Value>(Value::list(std::move(values)));
  }

  const ReplicaTable& replicas_;
  OrderSource order_;
};

}  // namespace

Result<std::optional<Value>> materialize_filtered(const Node& node, const CrdtPolicy& policy,
                                                  const RemovedChain* removed, const ReplicaTable& replicas,
                                                  OrderSource order) {
  return Materializer(replicas, order).node(node, policy, removed);
}

Result<Value> materialize_node(const Node& node, const CrdtPolicy& policy, const ReplicaTable& replicas,
                               OrderSource order) {
  WW_TRY_ASSIGN(std::optional<Value> v, materialize_filtered(node, policy, nullptr, replicas, order));
  // Only a register root can yield nothing, when it has no live dot.
  if (!v) return Error::custom(kRootRemoved);
  return std::move(*v);
}

std::vector<std::uint32_t> walk_sequence_order(const SequenceNode& seq, const ReplicaTable& replicas) {
  // Interned ids are compared through the replica table, so the map of children is ordered by
  // replicas.less.
  auto less = [&](const InternedElementId& a, const InternedElementId& b) { return replicas.less(a, b); };
  std::map<InternedElementId, std::vector<std::uint32_t>, decltype(less)> children_by_anchor(less);
  for (const IdHandle& ih : seq.ids) {
    const Element& e = seq.elements[ih.handle];
    // Deleted elements still count as inserted, so tombstones keep their place in the order and
    // the later visit hides them.
    if (e.inserted) children_by_anchor[e.after].push_back(ih.handle);
  }
  std::vector<char> visited(seq.elements.size(), 0);
  std::vector<std::uint32_t> out;
  out.reserve(seq.elements.size());
  auto append_children = [&](const InternedElementId& anchor) {
    auto first = children_by_anchor.find(anchor);
    if (first == children_by_anchor.end()) return;
    // Siblings are pushed in map order and popped from the back, so the last sibling comes first.
    // Each popped element's children go on top and finish before the next sibling. With start
    // children x, y, the output is y, y's subtree, then x.
    std::vector<std::uint32_t> stack = first->second;
    while (!stack.empty()) {
      const std::uint32_t h = stack.back();
      stack.pop_back();
      // The visited mark stops a cycle of anchors from emitting an element twice.
      if (visited[h]) continue;
      visited[h] = 1;
      out.push_back(h);
      auto children = children_by_anchor.find(seq.elements[h].id);
      if (children != children_by_anchor.end()) stack.insert(stack.end(), children->second.begin(), children->second.end());
    }
  };
  // The default id stands for the sequence start, which is the anchor of elements inserted at the
  // front.
  append_children(InternedElementId{});
  // Inserted elements the start never reached are added next, each followed by its own subtree, in
  // seq.ids order. These are elements whose anchor is unknown or lies on a cycle.
  for (const IdHandle& ih : seq.ids) {
    const Element& e = seq.elements[ih.handle];
    if (!e.inserted || visited[ih.handle]) continue;
    visited[ih.handle] = 1;
    out.push_back(ih.handle);
    append_children(e.id);
  }
  return out;
}

std::vector<ElementId> ordered_sequence_ids(const std::map<ElementId, SequenceEntryState>& entries) {
  std::map<std::optional<ElementId>, std::vector<ElementId>> children_by_anchor;
  for (const auto& [id, e] : entries) {
    // The std::map iterates ids in ascending order, so each vector of children is ascending and
    // the stack below pops the greatest sibling first.
    if (e.inserted) children_by_anchor[e.after].push_back(id);
  }
  std::set<ElementId> visited;
  std::vector<ElementId> out;
  out.reserve(entries.size());
  append_sequence_children(std::nullopt, children_by_anchor, visited, out);
  // Then what the start does not reach, in ascending order.
  for (const auto& [id, e] : entries) {
    if (!e.inserted || visited.contains(id)) continue;
    visited.insert(id);
    out.push_back(id);
    append_sequence_children(id, children_by_anchor, visited, out);
  }
  return out;
}

void append_sequence_children(const std::optional<ElementId>& anchor,
                              const std::map<std::optional<ElementId>, std::vector<ElementId>>& children_by_anchor,
                              std::set<ElementId>& visited, std::vector<ElementId>& out) {
  auto first = children_by_anchor.find(anchor);
  if (first == children_by_anchor.end()) return;
  std::vector<ElementId> stack = first->second;
  while (!stack.empty()) {
    ElementId id = std::move(stack.back());
    stack.pop_back();
    if (visited.contains(id)) continue;
    visited.insert(id);
    out.push_back(id);
    auto children = children_by_anchor.find(std::optional<ElementId>(id));
    if (children != children_by_anchor.end()) stack.insert(stack.end(), children->second.begin(), children->second.end());
  }
}

Status check_string_element(const Value& value) {
  if (!value.is(Value::Kind::Str)) return Error::custom(kStringElementNotString);
  if (scalar_count(value.as_str()) != 1) return Error::custom(kStringElementNotOneScalar);
  return {};
}

bool node_yields(const Node& node, const RemovedChain* removed, const ReplicaTable& replicas) {
  // This mirrors register_'s test; maps, sets and sequences always materialise to a value.
  if (!node.is(Node::Kind::Register)) return true;
  return !node.dot().none() && !removed_contains(removed, node.dot(), replicas);
}

}  // namespace ww::crdt::reducer
