/*
 * Builds, restores and reads CrdtDocument objects. create parses the specification and the initial
 * value, then merges the value into an empty root under a dot of the init replica, using an Editor
 * without a journal. from_state checks a saved state against the specification's hash, refills the
 * operation log from its fingerprints, and materialises the root once, keeping the result as the
 * live value. value and value_json remake that live value on demand after forget_live has dropped
 * it. state writes the saved form and remembers its size, so the next write can reserve room.
 * next_counter hands out counters above both the local counter and the log's highest.
 */
#include "crdt/reducer/document/document.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "crdt/reducer/document/body.h"
#include "crdt/reducer/document/materialize.h"
#include "crdt/reducer/document/member_key.h"
#include "crdt/reducer/document/merge.h"
#include "crdt/reducer/document/messages.h"
#include "crdt/reducer/document/paths.h"
#include "crdt/reducer/json/restored_state.h"
#include "crdt/reducer/json/saved_state_write.h"
#include "crdt/reducer/json/state_json.h"
#include "crdt/sha256_text.h"
#include "format/json/json_writer.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {
namespace {

// A restored state passes only when all of these hold: its version is 1, its spec hash equals the
// local one, its fingerprints name exactly its dots in the same order, and every dot has a nonzero
// counter from a named replica that is not the init replica.
Status check_restored(const RestoredState& state, const std::string& local_hash) {
  if (state.state_version != 1) {
    return Error::custom("unsupported CRDT state version " + std::to_string(state.state_version) + "; expected 1");
  }
  if (state.spec_hash != local_hash) {
    return Error::custom("incompatible CRDT state: spec hash " + state.spec_hash + ", expected " + local_hash);
  }
  // The check is pairwise, not just by size: dots [a, b] with fingerprints for [b, a] fail even
  // though both lists have two entries.
  bool same = state.fingerprints.size() == state.dots.size();
  for (std::size_t i = 0; same && i < state.dots.size(); ++i) same = state.fingerprints[i].dot == state.dots[i];
  if (!same) return Error::custom(kFingerprintsMismatch);
  for (const InternedDot& d : state.dots) {
    if (d.counter == 0 || state.replicas.name(d.replica).empty() || d.replica == kInitReplicaId) {
      return Error::custom("invalid operation dot " + state.replicas.debug(d));
    }
  }
  if (state.bad_fingerprint) return Error::custom(kBadFingerprint);
  return {};
}

}  // namespace

Result<std::string> validate_replica(std::string_view replica) {
  if (replica.empty() || replica == kInitReplica) return Error::custom(kBadReplica);
  return std::string(replica);
}

CrdtDocument::CrdtDocument(CrdtSpec spec, std::string replica, std::unique_ptr<Body> body)
    : spec_(std::move(spec)), replica_(std::move(replica)), body_(std::move(body)) {
  // The document's own replica is interned only after the body exists, because from_state first
  // moves the restored replica table into the body.
  body_->replica_id = body_->replicas.intern(replica_);
}

CrdtDocument::CrdtDocument(CrdtDocument&&) noexcept = default;
CrdtDocument& CrdtDocument::operator=(CrdtDocument&&) noexcept = default;
CrdtDocument::~CrdtDocument() = default;

const std::string& CrdtDocument::spec_hash() const { return body_->spec_hash; }

Result<CrdtDocument> CrdtDocument::create(std::string_view spec_json, std::string_view value_json,
                                          std::string_view replica) {
  WW_TRY_ASSIGN(CrdtSpec spec, CrdtSpec::from_json(spec_json));
  WW_TRY_ASSIGN(Value value, value_from_json_text(value_json));
  WW_TRY_ASSIGN(std::string checked, validate_replica(replica));
  auto body = std::make_unique<Body>();
  WW_TRY_ASSIGN(body->spec_hash, CrdtSpec::hash(spec));
  body->root = Node::empty(spec.root.kind());
  Editor editor(nullptr, body->replicas);
  // With no journal nothing is recorded, so a failed merge leaves nothing to undo; the new body is
  // simply discarded.
  WW_TRY(merge_value(body->root, spec.root, value, InternedDot{0, kInitReplicaId}, editor));
  return CrdtDocument(std::move(spec), std::move(checked), std::move(body));
}

Result<CrdtDocument> CrdtDocument::from_state(std::string_view spec_json, std::string_view state_json,
                                              std::string_view replica) {
  WW_TRY_ASSIGN(CrdtSpec spec, CrdtSpec::from_json(spec_json));
  WW_TRY_ASSIGN(RestoredState st, read_restored_state(state_json));
  WW_TRY_ASSIGN(std::string local_hash, CrdtSpec::hash(spec));
  WW_TRY(check_restored(st, local_hash));
  WW_TRY_ASSIGN(std::string checked, validate_replica(replica));
  auto body = std::make_unique<Body>();
  body->spec_hash = std::move(local_hash);
  body->replicas = std::move(st.replicas);
  body->log.compacted = std::move(st.compacted);
  // A fingerprint marked kDigest goes back into the log as digest bytes. Any other fingerprint
  // indexes into st.texts, and that text is moved into the log. Entries keep the saved order.
  for (RestoredState::Fingerprint& f : st.fingerprints) {
    if (f.text == RestoredState::kDigest) {
      body->log.push_back(f.dot, f.digest);
    } else {
      body->log.push_back_text(f.dot, std::move(st.texts[f.text]));
    }
  }
  body->root = std::move(st.root);
  // The counter is read before the body is moved into the document.
  const std::uint64_t counter = body->log.max_counter();
  // The root must materialise; what it gives is kept for later calls.
  WW_TRY_ASSIGN(LiveValue live, materialize_live(body->root, spec.root, body->replicas));
  body->live = std::make_unique<LiveValue>(std::move(live));
  body->state_size = state_json.size();
  CrdtDocument doc(std::move(spec), std::move(checked), std::move(body));
  // Starting local_counter_ at the log's highest counter keeps next_counter from reissuing any
  // counter already in the saved state.
  doc.local_counter_ = counter;
  return doc;
}

std::string CrdtDocument::state() const {
  const Body& b = *body_;
  std::string out;
  // Reserves the last known size, an eighth more, and 256 bytes: a previous 8000-byte state
  // reserves 9256. A document built by create starts from a state_size of 0, so it reserves 256.
  out.reserve(b.state_size + b.state_size / 8 + 256);
  write_saved_state(b.spec_hash, b.log, b.replicas, b.root, out);
  // state() is const, but it can update the size through body_ because the pointer, not the Body,
  // is const.
  body_->state_size = out.size();
  return out;
}

void CrdtDocument::forget_live() const { body_->live.reset(); }

Result<Value> CrdtDocument::value() const {
  // The live value is remade lazily and then kept, so repeated reads materialise only once.
  if (!body_->live) {
    WW_TRY_ASSIGN(LiveValue made, materialize_live(body_->root, spec_.root, body_->replicas));
    body_->live = std::make_unique<LiveValue>(std::move(made));
  }
  return body_->live->value;
}

Result<std::string> CrdtDocument::value_json() const {
  if (!body_->live) {
    WW_TRY_ASSIGN(LiveValue made, materialize_live(body_->root, spec_.root, body_->replicas));
    body_->live = std::make_unique<LiveValue>(std::move(made));
  }
  return value_to_json(body_->live->value);
}

Result<std::string> CrdtDocument::member_key(const CrdtPath& path, const Value& value) const {
  WW_TRY_ASSIGN(const CrdtPolicy* policy, policy_at_path(spec_.root, path));
  const SetPolicy* set = policy->set();
  if (set == nullptr) return Error::custom(kNotSetPolicy);
  return reducer::member_key(set->keys, value);
}

Result<std::uint64_t> CrdtDocument::next_counter() {
  // For example, a local counter of 5 and a log maximum of 9 give 10, and 10 is stored. At 2^64 -
  // 1 the call fails before local_counter_ changes.
  const std::uint64_t top = std::max(local_counter_, body_->log.max_counter());
  // Wrapping round would hand out a counter that loses to every earlier write.
  if (top == std::numeric_limits<std::uint64_t>::max()) return Error::custom(kCounterExhausted);
  local_counter_ = top + 1;
  return local_counter_;
}

}  // namespace ww::crdt::reducer
