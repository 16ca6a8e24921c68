/*
 * Resolves operation paths against two trees: the policy tree alone (policy_at_path, and
 * check_target_policy, which also applies the identity rule for set members) and the node tree
 * beside it. The read-only node walk is one template over wire segments and interned steps. Its
 * two forms differ only in how an element id and a key are read and how an unknown element is
 * named in the error. The mutable walk takes interned steps only and creates each missing entry or
 * element through the Editor with the kind of the policy reached, so policy and node advance
 * together on every step.
 */
#include "crdt/reducer/document/paths.h"

#include <algorithm>
#include <vector>

#include "crdt/reducer/document/messages.h"
#include "format/debug_text.h"

namespace ww::crdt::reducer {
namespace {

using Seg = CrdtPathSegment::Kind;

// `a` is a prefix of `b`, or `b` of `a`.
bool prefix_related(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Only the common length is compared, so an empty vector counts as related to every path; the
  // identity check relies on this.
  const std::size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// Collects the Key segments right after the member segment. Example: identity path ["id"]; target
// member/"name" gives run ["name"], unrelated, so it passes; member/"id"/"x" gives ["id","x"] and
// the member alone gives an empty run, both refused.
Status check_identity(const SetPolicy& set, const TargetPath& target, std::size_t member_at) {
  // A set without identity paths refuses any change at or below a member.
  if (set.keys.empty()) return Error::custom(kIdentityImmutable);
  std::vector<std::string> run;
  for (std::size_t i = member_at + 1; i < target.size() && target.kind(i) == Seg::Key; ++i) run.push_back(target.key(i));
  for (const IdentityPath& p : set.keys) {
    if (prefix_related(run, p)) return Error::custom(kIdentityImmutable);
  }
  return {};
}

// One step of the policy walk.
Result<const CrdtPolicy*> policy_step(const CrdtPolicy& policy, Seg kind, const std::string& key) {
  // The key matters only for Key segments; Member and Element steps go into the single element
  // policy.
  switch (kind) {
    case Seg::Key:
      if (const MapPolicy* m = policy.map()) return &m->child(key);
      break;
    case Seg::Member:
      if (const SetPolicy* s = policy.set()) return &*s->element;
      break;
    case Seg::Element:
      if (const SequencePolicy* q = policy.sequence()) return &*q->element;
      break;
  }
  return Error::custom(kSegmentPolicyMismatch);
}

std::string quoted(std::string_view text) { return debug_str(text); }

}  // namespace

TargetPath::TargetPath(const CrdtOp& op) : path_(op.path()), extra_key_(nullptr) {
  if (const auto* s = std::get_if<CrdtOp::MapSet>(&op.op)) extra_key_ = &s->key;
  if (const auto* r = std::get_if<CrdtOp::MapRemove>(&op.op)) extra_key_ = &r->key;
}

Result<const CrdtPolicy*> policy_at_path(const CrdtPolicy& root, const CrdtPath& path) {
  const CrdtPolicy* policy = &root;
  for (const CrdtPathSegment& seg : path) {
    WW_TRY_ASSIGN(policy, policy_step(*policy, seg.kind, seg.key));
  }
  return policy;
}

Status check_target_policy(const CrdtPolicy& root, const TargetPath& target) {
  const CrdtPolicy* policy = &root;
  // policy_step ignores the key of an Element segment, so an empty one is passed.
  static const std::string kNoKey;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const Seg kind = target.kind(i);
    WW_TRY_ASSIGN(const CrdtPolicy* next, policy_step(*policy, kind, kind == Seg::Element ? kNoKey : target.key(i)));
    // The identity check needs the set policy itself, so it runs before policy moves on to the
    // element; policy_step succeeded for a Member segment, so set() is non-null here.
    if (kind == Seg::Member) WW_TRY(check_identity(*policy->set(), target, i));
    policy = next;
  }
  return {};
}

namespace {

// The element id of a path step: interned already, or looked up by name
// (an unknown replica names no element).
InternedElementId step_id(const CrdtPathSegment& seg, const ReplicaTable& replicas) {
  // An unknown replica yields a default id, which walk treats as none() and reports as an unknown
  // element without searching.
  const std::uint32_t replica = replicas.find(seg.id.dot.replica);
  if (replica == kNoReplica) return {};
  return InternedElementId{seg.id.dot.counter, replica, seg.id.index};
}
InternedElementId step_id(const InternedStep& step, const ReplicaTable&) { return step.id; }

const std::string& step_key(const CrdtPathSegment& seg) { return seg.key; }
const std::string& step_key(const InternedStep& step) { return *step.key; }

const ElementId& wire_id(const CrdtPathSegment& seg, const ReplicaTable&, ElementId&) { return seg.id; }
// Interned steps hold no wire id, so one is rebuilt into the caller's scratch only when an error
// message needs it.
const ElementId& wire_id(const InternedStep& step, const ReplicaTable& replicas, ElementId& scratch) {
  scratch = replicas.wire(step.id);
  return scratch;
}

// The entry `key` of a map or set that a step enters, given the node's
// table (null when the node is of another kind) and whether the policy is of
// the step's kind.
Result<const Entry*> step_entry(const EntryTable* table, bool policy_fits, const std::string& key,
                                std::string_view unknown) {
  // A node or policy of the wrong kind gives the same state-mismatch error; a missing key gives
  // `unknown` followed by the quoted key.
  if (table == nullptr || !policy_fits) return Error::custom(kSegmentStateMismatch);
  const Entry* e = table->find(key);
  if (e == nullptr) return Error::custom(std::string(unknown) + quoted(key));
  return e;
}

template <class Steps>
Result<PolicyNode<const Node>> walk(const Node& root, const CrdtPolicy& policy, const Steps& path,
                                    const ReplicaTable& replicas) {
  const Node* node = &root;
  const CrdtPolicy* pol = &policy;
  for (const auto& seg : path) {
    switch (seg.kind) {
      case Seg::Key: {
        const MapPolicy* mp = pol->map();
        WW_TRY_ASSIGN(const Entry* e, step_entry(node->map(), mp != nullptr, step_key(seg), "unknown map key "));
        node = &e->node;
        pol = &mp->child(step_key(seg));
        break;
      }
      case Seg::Member: {
        const SetPolicy* sp = pol->set();
        WW_TRY_ASSIGN(const Entry* e, step_entry(node->set(), sp != nullptr, step_key(seg), "unknown set member "));
        node = &e->node;
        pol = &*sp->element;
        break;
      }
      case Seg::Element: {
        const SequenceNode* q = node->sequence();
        const SequencePolicy* qp = pol->sequence();
        if (q == nullptr || qp == nullptr) return Error::custom(kSegmentStateMismatch);
        const InternedElementId id = step_id(seg, replicas);
        const std::uint32_t h = id.none() ? kNoHandle : q->find(id, replicas);
        // An element that is found but whose node is not present is reported like an absent one.
        if (h == kNoHandle || !q->elements[h].node.present()) {
          ElementId scratch;
          return Error::custom("unknown sequence element " + element_id_debug(wire_id(seg, replicas, scratch)));
        }
        node = &q->elements[h].node;
        pol = &*qp->element;
        break;
      }
    }
  }
  return PolicyNode<const Node>{pol, node};
}

}  // namespace

Result<PolicyNode<const Node>> node_at_path(const Node& root, const CrdtPolicy& policy, const CrdtPath& path,
                                            const ReplicaTable& replicas) {
  return walk(root, policy, path, replicas);
}

Result<PolicyNode<const Node>> node_at_path(const Node& root, const CrdtPolicy& policy,
                                            const std::vector<InternedStep>& path, const ReplicaTable& replicas) {
  return walk(root, policy, path, replicas);
}

Result<PolicyNode<Node>> node_at_path_mut(Node& root, const CrdtPolicy& policy, const std::vector<InternedStep>& path,
                                          const InternedDot& dot, Editor& editor) {
  Node* node = &root;
  const CrdtPolicy* pol = &policy;
  for (const InternedStep& seg : path) {
    switch (seg.kind) {
      case Seg::Key: {
        EntryTable* m = node->map();
        const MapPolicy* mp = pol->map();
        if (m == nullptr || mp == nullptr) return Error::custom(kSegmentStateMismatch);
        // The policy moves first so that the entry created for a missing key gets the child
        // policy's kind.
        pol = &mp->child(*seg.key);
        Entry& entry = editor.entry(*m, *seg.key, pol->kind());
        // In this walk only map entries get the dot; set members and sequence elements are entered
        // without it.
        editor.add_dot(entry.dots, dot);
        node = &entry.node;
        break;
      }
      case Seg::Member: {
        EntryTable* s = node->set();
        const SetPolicy* sp = pol->set();
        if (s == nullptr || sp == nullptr) return Error::custom(kSegmentStateMismatch);
        pol = &*sp->element;
        node = &editor.entry(*s, *seg.key, pol->kind()).node;
        break;
      }
      case Seg::Element: {
        SequenceNode* q = node->sequence();
        const SequencePolicy* qp = pol->sequence();
        if (q == nullptr || qp == nullptr) return Error::custom(kSegmentStateMismatch);
        pol = &*qp->element;
        // editor.element finds or creates the element for the step's id, and element_node gives
        // its node with the element policy's kind.
        node = &editor.element_node(*q, editor.element(*q, seg.id), pol->kind());
        break;
      }
    }
  }
  return PolicyNode<Node>{pol, node};
}

}  // namespace ww::crdt::reducer
