/*
 * Applies one interned operation to a document tree and renders the delta it produced. apply_one
 * checks the operation's path against the policy and finds or creates the target node. It records
 * the node, policy and any set member key in AppliedAt, then dispatches on the kind to a register
 * write, an entry add or removal, a sequence insert or a sequence delete. write_delta reads that
 * AppliedAt afterwards to write the change. live_dots_with gathers the dots that still keep a
 * subtree alive. Every change goes through the Editor.
 */
#include "crdt/reducer/document/ops.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "crdt/reducer/document/member_key.h"
#include "crdt/reducer/document/merge.h"
#include "crdt/reducer/document/messages.h"
#include "crdt/reducer/document/paths.h"
#include "crdt/reducer/json/delta_write.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {
namespace {

constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 32;

// Value i gets the id {dot.counter, dot.replica, i}. The first value anchors at op.after and each
// later one at its predecessor, so values [x, y] after A give x after A and y after x.
Status insert_values(SequenceNode& seq, const SequencePolicy& policy, const InternedOp& op, Editor& editor) {
  InternedElementId anchor = op.after;
  const std::vector<Value>& values = *op.values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i >= kMaxElements) return Error::custom(kInsertTooMany);
    const InternedElementId id{op.dot.counter, op.dot.replica, static_cast<std::uint32_t>(i)};
    const std::uint32_t h = editor.element(seq, id);
    const Element& e = seq.elements[h];
    // An id that is already inserted must keep its anchor, which lets the same operation apply
    // again; a different anchor is an error.
    if (e.inserted && !(e.after == anchor)) {
      return Error::custom("sequence element " + editor.replicas().debug(id) + " has conflicting predecessors");
    }
    editor.set_after(seq, h, anchor);
    Node& node = editor.element_node(seq, h, policy.element->kind());
    WW_TRY(merge_value(node, *policy.element, values[i], op.dot, editor));
    // The element becomes inserted only after its value merged, so a merge error leaves it
    // uninserted.
    editor.mark_inserted(seq, h);
    anchor = id;
  }
  return {};
}

void collect_live(const Node& node, const ReplicaTable& replicas, std::vector<InternedDot>& out) {
  switch (node.kind()) {
    case Node::Kind::Register:
      if (!node.dot().none()) out.push_back(node.dot());
      break;
    case Node::Kind::Map:
      node.map()->for_each([&](const Entry& entry) {
        // A map entry is live when its own removals do not cover every dot keeping it. All its
        // dots are then collected, including removed ones.
        const bool live = !entry.dots.all_of([&](const InternedDot& d) { return entry.removed.contains(d, replicas); });
        if (!live) return;
        entry.dots.for_each([&](const InternedDot& d) { out.push_back(d); });
        collect_live(entry.node, replicas, out);
      });
      break;
    case Node::Kind::Set:
      // A set member collects only its unremoved dots, and it recurses only if at least one
      // remains.
      node.set()->for_each([&](const Entry& member) {
        bool live = false;
        member.dots.for_each([&](const InternedDot& d) {
          if (member.removed.contains(d, replicas)) return;
          out.push_back(d);
          live = true;
        });
        if (live) collect_live(member.node, replicas, out);
      });
      break;
    case Node::Kind::Sequence: {
      const SequenceNode& seq = *node.sequence();
      for (const IdHandle& ih : seq.ids) {
        const Element& e = seq.elements[ih.handle];
        // A sequence contributes each live element's id dot; the nodes nested inside elements are
        // not visited.
        if (e.inserted && !e.deleted) out.push_back(e.id.dot());
      }
      break;
    }
  }
}

}  // namespace

Status set_register(Node& node, const Value& value, const InternedDot& dot, Editor& editor) {
  if (!node.is(Node::Kind::Register)) return Error::custom(kRegisterStateMismatch);
  write_if_newer(node, value, dot, editor);
  return {};
}

// An add to the entry or member `key` of `table`: the operation's dot keeps
// it, and its value merges into the entry's node, of the policy `child`.
Status add_entry(EntryTable& table, const std::string& key, const CrdtPolicy& child, const InternedOp& op,
                 Editor& editor) {
  Entry& entry = editor.entry(table, key, child.kind());
  // The dot is added before merging, so a failed merge still leaves the entry kept by it.
  editor.add_dot(entry.dots, op.dot);
  return merge_value(entry.node, child, *op.value, op.dot, editor);
}

// A removal of the entry or member `key` of `table`: the dots the remover saw
// keeping it are removed, and the operation's dot recorded.
Status remove_entry(EntryTable& table, const std::string& key, CrdtPolicy::Kind kind, const InternedOp& op,
                    Editor& editor) {
  Entry& entry = editor.entry(table, key, kind);
  // The entry is created even if no add has arrived yet, so the removal is recorded before the
  // adds it covers.
  editor.add_dots(entry.removed, op.removed);
  editor.add_dot(entry.removal_ops, op.dot);
  return {};
}

Status apply_one(Node& root, const CrdtPolicy& policy, const InternedOp& op, Editor& editor, AppliedAt& applied) {
  const bool keyed = op.kind == CrdtOp::Kind::MapSet || op.kind == CrdtOp::Kind::MapRemove;
  // Map operations include their key in the path checked against the policy.
  WW_TRY(check_target_policy(policy, TargetPath(*op.wire_path, keyed ? op.key : nullptr)));
  WW_TRY_ASSIGN(PolicyNode<Node> at, node_at_path_mut(root, policy, op.path, op.dot, editor));
  const CrdtPolicy& pol = *at.policy;
  Node& node = *at.node;
  // AppliedAt is filled before the kind checks, so it names the target even when an operation
  // fails below.
  applied.node = at.node;
  applied.policy = at.policy;
  std::string& member_key_out = applied.member_key;
  switch (op.kind) {
    case CrdtOp::Kind::RegisterSet:
      if (!pol.is(CrdtPolicy::Kind::Register)) return Error::custom(kRegisterSetNotRegister);
      return set_register(node, *op.value, op.dot, editor);
    case CrdtOp::Kind::MapSet: {
      EntryTable* map = node.map();
      if (map == nullptr) return Error::custom(kMapStateMismatch);
      return add_entry(*map, *op.key, pol.map()->child(*op.key), op, editor);
    }
    case CrdtOp::Kind::MapRemove: {
      EntryTable* map = node.map();
      if (map == nullptr) return Error::custom(kMapStateMismatch);
      return remove_entry(*map, *op.key, pol.map()->child(*op.key).kind(), op, editor);
    }
    case CrdtOp::Kind::SetAdd: {
      const SetPolicy* sp = pol.set();
      if (sp == nullptr) return Error::custom(kSetAddNotSet);
      EntryTable* set = node.set();
      if (set == nullptr) return Error::custom(kSetStateMismatch);
      // The computed member key is stored in AppliedAt, so write_delta reuses it.
      WW_TRY_ASSIGN(member_key_out, member_key(sp->keys, *op.value));
      return add_entry(*set, member_key_out, *sp->element, op, editor);
    }
    case CrdtOp::Kind::SetRemove: {
      const SetPolicy* sp = pol.set();
      if (sp == nullptr) return Error::custom(kSetRemoveNotSet);
      EntryTable* set = node.set();
      if (set == nullptr) return Error::custom(kSetStateMismatch);
      // A removal carries the stored member key directly, so no key is computed from a value.
      return remove_entry(*set, *op.key, sp->element->kind(), op, editor);
    }
    case CrdtOp::Kind::SequenceInsert: {
      const SequencePolicy* qp = pol.sequence();
      if (qp == nullptr) return Error::custom(kInsertNotSequence);
      SequenceNode* seq = node.sequence();
      if (seq == nullptr) return Error::custom(kSequenceStateMismatch);
      return insert_values(*seq, *qp, op, editor);
    }
    case CrdtOp::Kind::SequenceDelete: {
      if (!pol.is(CrdtPolicy::Kind::Sequence)) return Error::custom(kDeleteNotSequence);
      SequenceNode* seq = node.sequence();
      if (seq == nullptr) return Error::custom(kSequenceStateMismatch);
      for (const InternedElementId& id : op.ids) editor.add_delete(*seq, id, op.dot);
      return {};
    }
  }
  // Kinds without a case above return success without changing anything.
  return {};
}

std::vector<InternedDot> live_dots_with(const InternedDotSet& dots, const Node& node, const ReplicaTable& replicas) {
  std::vector<InternedDot> out;
  dots.for_each([&](const InternedDot& d) { out.push_back(d); });
  collect_live(node, replicas, out);
  // The dots are sorted with replicas.less so that equal dots sit together and std::unique leaves
  // each one once.
  std::sort(out.begin(), out.end(), [&](const InternedDot& a, const InternedDot& b) { return replicas.less(a, b); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Status write_delta(const InternedOp& op, const AppliedAt& at, const ReplicaTable& replicas, OrderSource order,
                   std::string& out) {
  const SequencePolicy* qp = nullptr;
  const SequenceNode* seq = nullptr;
  // Only inserts read the sequence and its policy; element_value below is meant to be called for
  // inserts only.
  if (op.kind == CrdtOp::Kind::SequenceInsert) {
    qp = at.policy->sequence();
    seq = at.node->sequence();
    if (qp == nullptr) return Error::custom(kInsertNotSequence);
    if (seq == nullptr) return Error::custom(kSequenceStateMismatch);
  }
  // An inserted element's value, as materialised.
  auto element_value = [&](std::size_t, const InternedElementId& id, std::string& o) -> Status {
    const std::uint32_t h = seq->find(id, replicas);
    if (h == kNoHandle || !seq->elements[h].node.present()) {
      return Error::custom("unknown sequence element " + replicas.debug(id));
    }
    const Node& node = seq->elements[h].node;
    if (qp->element->is(CrdtPolicy::Kind::Register) && node.is(Node::Kind::Register)) {
      // As materialised: no dot is no value, a dot without value is Null.
      if (node.dot().none() || !node.value().present()) {
        o.append("\"Null\"");
      } else {
        node.value().write_json(o);
      }
      return {};
    }
    // Other element kinds are materialised without any enclosing removals, and an absent result is
    // written as Null.
    WW_TRY_ASSIGN(std::optional<Value> v, materialize_filtered(node, *qp->element, nullptr, replicas, order));
    write_value_json(v ? *v : Value::null(), o);
    return {};
  };
  return write_interned_delta(op, at.member_key, replicas, element_value, out);
}

}  // namespace ww::crdt::reducer
