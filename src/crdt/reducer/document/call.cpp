// mutate and apply: each call changes the document in place through a
// journal and undoes everything when a step fails, keeps the materialised
// value up to date operation by operation, and writes its result text as it
// goes (each operation's text once: its fingerprint is taken over it).
//
// Memory that cannot be had is not a refusal: a std::bad_alloc anywhere in a
// call is caught by nobody and ends the process, the journal unrun. Besides
// the document, a large call holds its result (for an insert of many
// elements about ten times the text of its operations) and, until the
// result is written, the deltas' text; it gives back what it used when it
// ends (see `trim`).
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "crdt/invariant.h"
#include "crdt/reducer/document/body.h"
#include "crdt/reducer/document/changes.h"
#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/edit.h"
#include "crdt/reducer/document/materialize.h"
#include "crdt/reducer/document/messages.h"
#include "crdt/reducer/document/ops.h"
#include "crdt/reducer/document/paths.h"
#include "crdt/reducer/document/refresh.h"
#include "crdt/reducer/json/interned_op_json.h"
#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/model/schema.h"
#include "crdt/reducer/storage/interned_op.h"
#include "crdt/sha256_text.h"
#include "diff/diff.h"
#include "diff/patch_json.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {
namespace {

// A buffer of the document's keeps its storage for the next call while it is
// small: a large call's would outweigh a small document.
void trim(std::string& buffer) {
  if (buffer.capacity() > 1024) std::string().swap(buffer);
}

}  // namespace

// One mutate or apply call on a document.
class CrdtDocument::Call {
 public:
  explicit Call(CrdtDocument& doc)
      : doc_(doc),
        body_(*doc.body_),
        counter_before_(doc.local_counter_),
        replicas_before_(body_.replicas.size()),
        editor_(&body_.journal, body_.replicas),
        deltas_(body_.deltas) {
    body_.journal.begin_call();
    deltas_.clear();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The value before the call.
  Status begin() {
    if (doc_.whole_materialization_) {
      doc_.forget_live();
      WW_TRY_ASSIGN(Value v, materialize_node(body_.root, doc_.spec_.root, body_.replicas, OrderSource::Walk));
      before_ = v;
      last_ = std::move(v);
      return {};
    }
    if (!body_.live) {
      WW_TRY_ASSIGN(LiveValue made, materialize_live(body_.root, doc_.spec_.root, body_.replicas));
      body_.live = std::make_unique<LiveValue>(std::move(made));
    }
    live_ = body_.live.get();
    refresher_.emplace(*live_, changes_, policy(), body_.root, body_.replicas);
    // A NaN never equals itself, so the diff reports every NaN as changed:
    // only the diff of the whole values is then right.
    if (live_->nan_count != 0) before_ = live_->value;
    return {};
  }

  Node& root() { return body_.root; }
  ReplicaTable& replicas() { return body_.replicas; }
  const CrdtPolicy& policy() const { return doc_.spec_.root; }
  OrderSource order() const { return doc_.whole_materialization_ ? OrderSource::Walk : OrderSource::Kept; }

  // The steps every operation takes once made or accepted: apply it, record
  // its dot and fingerprint, and, when the value changed, write its delta.
  Status step(const InternedOp& op, const Sha256Digest& fingerprint) {
    applied_.member_key.clear();
    WW_TRY(apply_one(root(), policy(), op, editor_, applied_));
    if (body_.log.seen(op.dot, body_.replicas)) broken_invariant("an operation's dot was seen already");
    body_.log.insert(op.dot, fingerprint, body_.replicas);
    body_.journal.logged(op.dot);
    WW_TRY_ASSIGN(bool differs, changed(op));
    if (differs) {
      const std::size_t mark = deltas_.size();
      if (mark != 0) deltas_.push_back(',');
      Status written = write_delta(op, applied_, body_.replicas, order(), deltas_);
      if (!written.ok()) {
        deltas_.resize(mark);
        return written;
      }
    }
    return {};
  }

  // After an operation was applied: whether the materialised value changed.
  Result<bool> changed(const InternedOp& op) {
    if (doc_.whole_materialization_) {
      WW_TRY_ASSIGN(Value v, materialize_node(body_.root, policy(), body_.replicas, OrderSource::Walk));
      const bool differs = !(v == last_);
      last_ = std::move(v);
      return differs;
    }
    const bool nan_before = live_->nan_count != 0;
    WW_TRY_ASSIGN(bool differs, refresher_->after(op, &applied_.member_key));
    return differs || nan_before || live_->nan_count != 0;
  }

  // Room for the records and deltas of a batch of `n` operations: a delta
  // takes about as much as its operation's text, when there is one.
  void reserve_for(std::size_t n, const std::vector<std::string_view>* texts) {
    body_.journal.reserve(n);
    if (texts == nullptr) return;
    std::size_t bytes = 0;
    for (std::string_view t : *texts) bytes += t.size() + 1;
    deltas_.reserve(bytes);
  }

  // Room for the result: `before` bytes, the effect, whose patch mostly
  // takes about as much as its deltas, and the result before this one.
  void reserve(std::string& out, std::size_t before) const {
    out.reserve(std::max(body_.result_size, before + 2 * deltas_.size() + 64));
  }

  // {"patch":...,"deltas":[...],"applied":N}
  void write_effect(std::uint64_t applied, std::string& out) {
    schema::append_members<schema::EffectMembers>(out, [&](auto n) {
      constexpr schema::Name kName = decltype(n)::value;
      if constexpr (kName == schema::Name::Patch) {
        write_patch(out);
      } else if constexpr (kName == schema::Name::Deltas) {
        out.push_back('[');
        out.append(deltas_);
        out.push_back(']');
      } else {
        json::append_u64(applied, out);
      }
    });
  }

  // The diff of the values before and after the call.
  void write_patch(std::string& out) {
    out.append("{\"rev\":0,\"ops\":[");
    if (doc_.whole_materialization_ || before_) {
      std::vector<Op> ops;
      diff::diff_value({}, *before_, doc_.whole_materialization_ ? last_ : live_->value, ops);
      for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i != 0) out.push_back(',');
        write_op_json(ops[i], out);
      }
    } else {
      bool first = true;
      changes_.write_diff(live_->value, out, first);
    }
    out.append("]}");
  }

  // Undoes every change of the call.
  void rollback() {
    body_.journal.rollback(body_.log, body_.replicas);
    body_.replicas.truncate(replicas_before_);
    doc_.local_counter_ = counter_before_;
    doc_.forget_live();
    trim(deltas_);
  }

  // Keeps the changes of the call.
  void commit() {
    body_.journal.begin_call();
    if (doc_.whole_materialization_) doc_.forget_live();
    trim(deltas_);
  }

 private:
  CrdtDocument& doc_;
  Body& body_;
  std::uint64_t counter_before_;
  std::size_t replicas_before_;
  Editor editor_;
  LiveValue* live_ = nullptr;
  ChangeTrie changes_;
  std::optional<Refresher> refresher_;
  std::optional<Value> before_;
  Value last_;  // whole materialisation: the value after the latest operation
  AppliedAt applied_;
  std::string& deltas_;
};

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Where a splice inserts, and the elements it deletes, by position among
// the elements without a deletion record.
struct SplicePlan {
  InternedElementId anchor;
  std::vector<InternedElementId> doomed;
};

Result<SplicePlan> plan_splice(const SequenceNode& seq, const CrdtMutation::SequenceSplice& m, OrderSource order,
                               const ReplicaTable& replicas) {
  std::vector<std::uint32_t> walked;
  if (order == OrderSource::Walk) {
    for (std::uint32_t h : walk_sequence_order(seq, replicas)) {
      if (!seq.elements[h].deleted) walked.push_back(h);
    }
  }
  const SequenceOrder& kept = seq.settled_order(replicas);
  const std::size_t len = order == OrderSource::Walk ? walked.size() : kept.live();
  if (m.index > len) {
    return Error::custom("sequence splice index " + std::to_string(m.index) + " out of bounds (len " +
                         std::to_string(len) + ")");
  }
  const bool overflows = m.delete_count > kU64Max - m.index;
  const std::uint64_t end = overflows ? kU64Max : m.index + m.delete_count;
  if (overflows || end > len) {
    return Error::custom("sequence splice delete range " + std::to_string(m.index) + ".." + std::to_string(end) +
                         " out of bounds (len " + std::to_string(len) + ")");
  }
  SplicePlan plan;
  if (order == OrderSource::Walk) {
    if (m.index > 0) plan.anchor = seq.elements[walked[m.index - 1]].id;
    for (std::uint64_t i = m.index; i < end; ++i) plan.doomed.push_back(seq.elements[walked[i]].id);
    return plan;
  }
  if (m.index > 0) plan.anchor = seq.elements[kept.handle(kept.live_at(m.index - 1))].id;
  if (m.delete_count > 0) {
    plan.doomed.reserve(m.delete_count);
    for (auto c = kept.live_at(m.index); plan.doomed.size() < m.delete_count; c = kept.next(c)) {
      if (!kept.deleted(c)) plan.doomed.push_back(seq.elements[kept.handle(c)].id);
    }
  }
  return plan;
}

}  // namespace

// The operations of one mutate call: each mutation made into its operations
// (a splice into two), each written once, its fingerprint taken over that
// text, and applied.
class CrdtDocument::Mutator {
 public:
  Mutator(CrdtDocument& doc, Call& call) : doc_(doc), call_(call), text_(doc.body_->ops_text) { text_.clear(); }
  Mutator(const Mutator&) = delete;
  Mutator& operator=(const Mutator&) = delete;

  Status add(const CrdtMutation& mutation) {
    return std::visit([&](const auto& m) { return make(m); }, mutation.mutation);
  }

  // The operations' texts, separated by commas.
  std::string& text() { return text_; }
  std::uint64_t made() const { return made_; }

 private:
  Status make(const CrdtMutation::RegisterSet& m) { return make_as_is(CrdtOp::Kind::RegisterSet, m); }
  Status make(const CrdtMutation::MapSet& m) { return make_as_is(CrdtOp::Kind::MapSet, m); }

  Status make(const CrdtMutation::MapRemove& m) {
    return remove(CrdtOp::Kind::MapRemove, m.path, m.key, CrdtPolicy::Kind::Map, kMapRemoveNotMap, kMapStateMismatch);
  }

  Status make(const CrdtMutation::SetAdd& m) { return make_as_is(CrdtOp::Kind::SetAdd, m); }

  Status make(const CrdtMutation::SetRemove& m) {
    return remove(CrdtOp::Kind::SetRemove, m.path, m.key, CrdtPolicy::Kind::Set, kSetRemoveNotSet, kSetStateMismatch);
  }

  Status make(const CrdtMutation::SequenceInsert& m) {
    WW_TRY(begin(CrdtOp::Kind::SequenceInsert, m.path));
    if (m.after) op_.after = call_.replicas().intern(*m.after);
    op_.values = &m.values;
    return finish();
  }

  Status make(const CrdtMutation::SequenceDelete& m) {
    WW_TRY(begin(CrdtOp::Kind::SequenceDelete, m.path));
    for (const ElementId& id : m.ids) op_.ids.push_back(call_.replicas().intern(id));
    return finish();
  }

  // A delete of the elements in the range, then an insert after the element
  // before it.
  Status make(const CrdtMutation::SequenceSplice& m) {
    WW_TRY_ASSIGN(PolicyNode<const Node> at, node_at_path(call_.root(), call_.policy(), m.path, call_.replicas()));
    if (!at.policy->is(CrdtPolicy::Kind::Sequence)) return Error::custom(kSpliceNotSequence);
    const SequenceNode* seq = at.node->sequence();
    if (seq == nullptr) return Error::custom(kSequenceStateMismatch);
    WW_TRY_ASSIGN(SplicePlan plan, plan_splice(*seq, m, call_.order(), call_.replicas()));
    if (m.delete_count > 0) {
      WW_TRY(begin(CrdtOp::Kind::SequenceDelete, m.path));
      op_.ids = std::move(plan.doomed);
      WW_TRY(finish());
    }
    if (m.values.empty()) return {};
    WW_TRY(begin(CrdtOp::Kind::SequenceInsert, m.path));
    op_.after = plan.anchor;
    op_.values = &m.values;
    return finish();
  }

  // An operation of `kind` that takes the mutation's members as they are.
  template <class M>
  Status make_as_is(CrdtOp::Kind kind, const M& m) {
    WW_TRY(begin(kind, m.path));
    if constexpr (requires { m.key; }) op_.key = &m.key;
    op_.value = &m.value;
    return finish();
  }

  // A map_remove or a set_remove of `key` at `path`, which must hold a node
  // of `kind`: it removes the dots that keep the entry or member alive.
  Status remove(CrdtOp::Kind op_kind, const CrdtPath& path, const std::string& key, CrdtPolicy::Kind kind,
                const char* not_kind, const char* mismatch) {
    WW_TRY_ASSIGN(PolicyNode<const Node> at, node_at_path(call_.root(), call_.policy(), path, call_.replicas()));
    if (!at.policy->is(kind)) return Error::custom(not_kind);
    const EntryTable* table = at.node->is(kind) ? at.node->entries() : nullptr;
    if (table == nullptr) return Error::custom(mismatch);
    std::vector<InternedDot> removed;
    if (const Entry* e = table->find(key)) removed = live_dots_with(e->dots, e->node, call_.replicas());
    WW_TRY(begin(op_kind, path));
    op_.key = &key;
    op_.removed = std::move(removed);
    return finish();
  }

  // A new operation of `kind` at `path`, with a fresh dot.
  Status begin(CrdtOp::Kind kind, const CrdtPath& path) {
    WW_TRY_ASSIGN(std::uint64_t counter, doc_.next_counter());
    // Field by field, keeping the storage of the lists from one operation to the next.
    op_.key = nullptr;
    op_.value = nullptr;
    op_.values = nullptr;
    op_.after = {};
    op_.ids.clear();
    op_.removed.clear();
    op_.kind = kind;
    op_.dot = InternedDot{counter, doc_.body_->replica_id};
    op_.assign_path(path, call_.replicas());
    return {};
  }

  // Writes the operation, takes its fingerprint over that text, and applies it.
  Status finish() {
    if (!text_.empty()) text_.push_back(',');
    const std::size_t at = text_.size();
    write_interned_op(op_, call_.replicas(), text_);
    const Sha256Digest fingerprint = doc_.body_->hasher.digest(std::string_view(text_).substr(at));
    WW_TRY(call_.step(op_, fingerprint));
    ++made_;
    return {};
  }

  CrdtDocument& doc_;
  Call& call_;
  std::string& text_;
  InternedOp op_;
  std::uint64_t made_ = 0;
};

Result<std::string> CrdtDocument::mutate(const std::vector<CrdtMutation>& mutations) {
  Call call(*this);
  WW_TRY(call.begin());
  Mutator mutator(*this, call);
  std::string& ops_text = mutator.text();
  for (const CrdtMutation& m : mutations) {
    Status done = mutator.add(m);
    if (!done.ok()) {
      call.rollback();
      trim(ops_text);
      return done.take_error();
    }
  }
  std::string out;
  call.reserve(out, ops_text.size());
  schema::append_members<schema::MutateResultMembers>(out, [&](auto n) {
    if constexpr (decltype(n)::value == schema::Name::Ops) {
      out.push_back('[');
      out.append(ops_text);
      out.push_back(']');
    } else {
      call.write_effect(mutator.made(), out);
    }
  });
  trim(ops_text);
  call.commit();
  body_->result_size = out.size() + out.size() / 8;
  return out;
}

Result<std::string> CrdtDocument::apply(const std::vector<CrdtOp>& ops) { return apply_texts(ops, nullptr); }

Result<std::string> CrdtDocument::apply_written(const std::vector<CrdtOp>& ops,
                                                const std::vector<std::string_view>& texts) {
  if (texts.size() != ops.size()) broken_invariant("an operation without its text");
  return apply_texts(ops, &texts);
}

Result<std::string> CrdtDocument::apply_texts(const std::vector<CrdtOp>& ops,
                                              const std::vector<std::string_view>* texts) {
  // Every operation is checked before anything changes.
  std::vector<Sha256Digest> fingerprints;
  fingerprints.reserve(ops.size());
  std::string text;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Dot& dot = ops[i].dot();
    if (dot.counter == 0 || dot.replica.empty() || dot.replica == kInitReplica) {
      return Error::custom("invalid operation dot " + dot_debug(dot));
    }
    if (texts != nullptr) {
      fingerprints.push_back(body_->hasher.digest((*texts)[i]));
      continue;
    }
    text.clear();
    write_crdt_op(ops[i], text);
    fingerprints.push_back(body_->hasher.digest(text));
  }

  Call call(*this);
  WW_TRY(call.begin());
  call.reserve_for(ops.size(), texts);
  std::uint64_t applied = 0;
  InternedOp op;
  auto run = [&]() -> Status {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      op.assign(ops[i], call.replicas());
      if (body_->log.seen(op.dot, body_->replicas)) {
        const OpLog::Record* stored = body_->log.find(op.dot, body_->replicas);
        if (stored != nullptr && !body_->log.same_fingerprint(*stored, fingerprints[i])) {
          return Error::custom("operation dot " + dot_debug(ops[i].dot()) + " was reused with different content");
        }
        continue;
      }
      WW_TRY(call.step(op, fingerprints[i]));
      local_counter_ = std::max(local_counter_, op.dot.counter);
      ++applied;
    }
    return {};
  };
  Status done = run();
  if (!done.ok()) {
    call.rollback();
    return done.take_error();
  }
  std::string out;
  call.reserve(out, 0);
  call.write_effect(applied, out);
  call.commit();
  body_->result_size = out.size() + out.size() / 8;
  return out;
}

}  // namespace ww::crdt::reducer
