/*
 * Keeps a client's view of its models and turns server messages into effects in two steps: prepare
 * reads a message and, without changing state, writes the effect JSON it implies; commit reads
 * that effect and applies it. The state is a revision per model id, the set of ids whose latest
 * snapshot was a CRDT snapshot, the names of pending proposals, and a counter for generated names.
 * proposal adds a name to the pending set, and commit, abandon and disconnect remove names from
 * it. Patch and CRDT messages for a model are refused until a committed snapshot has put its id in
 * the revision table.
 */
#include "client/client_state.h"

#include <algorithm>

#include "client/client_message.h"
#include "diff/patch_json.h"
#include "format/json/json_writer.h"
#include "message/message.h"

namespace ww::client {
namespace {

// "auto-" followed by one or more ASCII digits is the generated form.
bool is_reserved(std::string_view p) {
  // "auto-12" is reserved; "auto-" is too short at five characters, and "auto-1x" fails the digit
  // check.
  if (p.size() < 6 || p.substr(0, 5) != "auto-") return false;
  return std::all_of(p.begin() + 5, p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// For example, ("patch", 7) gives "patch received before snapshot for model 7".
Error before_snapshot(const char* what, std::uint64_t id) {
  std::string msg(what);
  msg.append(" received before snapshot for model ");
  json::append_u64(id, msg);
  return Error::custom(std::move(msg));
}

}  // namespace

// This decision reads the revision table and the CRDT set as they stand; nothing changes until the
// effect is passed to commit.
Result<std::string> ClientState::prepare(std::string_view message_json) const {
  WW_TRY_ASSIGN(ClientMessage m, read_client_message(message_json));
  using MK = ClientMessage::Kind;
  using EK = ClientEffect::Kind;
  ClientEffect e;
  e.id = m.id;
  e.rev = m.rev;
  switch (m.kind) {
    case MK::Snapshot: e.kind = EK::Snapshot; break;
    case MK::CrdtSnapshot: e.kind = EK::CrdtSnapshot; break;
    case MK::Patch: {
      auto it = revision_table_.find(m.id);
      if (it == revision_table_.end()) return before_snapshot("patch", m.id);
      // A patch is new only when its revision is above the one stored; with 4 stored, a patch at
      // rev 4 or lower is stale.
      e.kind = m.rev > it->second ? EK::Patch : EK::StalePatch;
      e.proposal = std::move(m.proposal);
      break;
    }
    case MK::Crdt:
      if (!revision_table_.contains(m.id)) return before_snapshot("CRDT operations", m.id);
      // CRDT operations take effect only on models whose last committed snapshot was a CRDT
      // snapshot; otherwise they are ignored.
      if (crdt_models_.contains(m.id)) {
        e.kind = EK::Crdt;
        e.proposal = std::move(m.proposal);
      } else {
        e = ClientEffect{};  // ignore: the proposal is dropped
      }
      break;
    case MK::Ack:
      e.kind = EK::Acknowledgement;
      e.proposal = std::move(m.proposal);
      break;
    case MK::Reject:
      e.kind = EK::Rejection;
      e.error = std::move(m.error);
      e.proposal = std::move(m.proposal);
      break;
    case MK::Awareness:
      e.kind = EK::Awareness;
      e.peer = std::move(m.peer);
      e.state = std::move(m.state);
      break;
    // Batch messages are refused here.
    case MK::Batch: return Error::custom("batch messages must be prepared in order");
    case MK::Unknown: e = ClientEffect{}; break;
  }
  return write_client_effect(e);
}

Status ClientState::commit(std::string_view effect_json) {
  WW_TRY_ASSIGN(ClientEffect e, read_client_effect(effect_json));
  using K = ClientEffect::Kind;
  // Removes the effect's proposal from the pending set; a missing or unknown proposal is no
  // change.
  auto settle = [&] {
    if (e.proposal) {
      auto it = pending_proposals_.find(*e.proposal);
      if (it != pending_proposals_.end()) pending_proposals_.erase(it);
    }
  };
  // Never lowers a revision: with 9 stored, raising to 5 keeps 9, while an unseen id is stored at
  // the given rev.
  auto raise_to = [&](std::uint64_t rev) {
    auto [it, inserted] = revision_table_.try_emplace(e.id, rev);
    if (!inserted) it->second = std::max(it->second, rev);
  };
  switch (e.kind) {
    case K::Snapshot:
      // A plain snapshot sets the revision even when it is lower, and takes the model out of the
      // CRDT set.
      revision_table_[e.id] = e.rev;
      crdt_models_.erase(e.id);
      break;
    case K::CrdtSnapshot:
      raise_to(e.rev);
      crdt_models_.insert(e.id);
      break;
    case K::Patch:
      // A patch effect sets the revision outright, unlike the raise of the CRDT kinds.
      revision_table_[e.id] = e.rev;
      settle();
      break;
    case K::Crdt:
      raise_to(e.rev);
      settle();
      break;
    case K::StalePatch:
    case K::Rejection:
    case K::Acknowledgement: settle(); break;
    case K::Awareness:
    case K::Ignore:
    case K::Disconnect: break;
  }
  return {};
}

Result<std::string> ClientState::proposal(std::uint64_t id, std::string_view ops_json,
                                          std::optional<std::string_view> proposal) {
  // The ops are parsed first, so bad ops neither use up a generated number nor add a pending name.
  WW_TRY_ASSIGN(std::vector<Op> ops, ops_from_json_text(ops_json));
  std::string name;
  if (proposal) {
    // A caller's name that looks generated is refused, so it cannot match a name the counter would
    // produce.
    if (is_reserved(*proposal)) return Error::custom("proposal identifiers matching 'auto-N' are reserved");
    name = std::string(*proposal);
  } else {
    name = "auto-";
    // The counter is read and then advanced: at 3 this gives "auto-3" and leaves 4.
    json::append_u64(next_auto_proposal_++, name);
  }
  pending_proposals_.insert(name);
  msg::PatchMsg m;
  m.id = id;
  m.patch.ops = std::move(ops);
  m.proposal = std::move(name);
  // The patch's revision is left at its default.
  return Message(std::move(m)).to_json();
}

std::string ClientState::disconnect() {
  ClientEffect e;
  e.kind = ClientEffect::Kind::Disconnect;
  // Every pending name goes into the effect in the set's order, and the set is then emptied.
  e.proposals.assign(pending_proposals_.begin(), pending_proposals_.end());
  pending_proposals_.clear();
  return write_client_effect(e);
}

std::string ClientState::revisions() const {
  std::string out = "{";
  // Ids become quoted keys: a table {7:3, 9:12} gives {"7":3,"9":12}.
  json::append_list(revision_table_, out, [&](const auto& entry) {
    out.push_back('"');
    json::append_u64(entry.first, out);
    out.append("\":");
    json::append_u64(entry.second, out);
  });
  out.push_back('}');
  return out;
}

std::vector<std::string> ClientState::pending() const {
  return {pending_proposals_.begin(), pending_proposals_.end()};
}

bool ClientState::abandon(std::string_view proposal) {
  auto it = pending_proposals_.find(proposal);
  // Returns false when the name is not pending, and true after removing it.
  if (it == pending_proposals_.end()) return false;
  pending_proposals_.erase(it);
  return true;
}

}  // namespace ww::client
