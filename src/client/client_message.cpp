/*
 * Reads the client-side message union (tagged by "t") and the effect union (tagged by "effect")
 * from JSON text, and writes effects back as compact JSON. Each tag's index picks a KindSpec that
 * pairs a record shape (member names, required bits, error wording) with the Field each member
 * fills. The fields are read into one shared Record, which move_record then copies into the
 * ClientMessage or ClientEffect. Both tag arrays must stay in the order of their Kind enums,
 * because tag indexes are cast straight to Kind values and used to index the tables.
 */
#include "client/client_message.h"

#include <array>
#include <span>

#include "format/json/json_value_read.h"
#include "format/json/json_writer.h"
#include "format/json/tagged.h"
#include "format/json/text_de.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "format/record/option.h"

namespace ww::client {
namespace {

// What a member holds, not what it is called: PatchRev reads the "rev" inside a nested patch
// object into Record::rev, Proposal may be absent, and RequiredProposal must be present.
enum class Field : std::uint8_t { Id, Rev, PatchRev, Proposal, RequiredProposal, Error, Peer, State, Proposals };

// The fields read so far, for either union.
struct Record {
  // Both stay 0 when a kind has no such member; rev is filled by either Rev or PatchRev.
  std::uint64_t id = 0, rev = 0;
  // Proposal leaves this empty when the member is absent, while RequiredProposal always engages it
  // once the read succeeds.
  std::optional<std::string> proposal;
  std::string error, peer;
  std::optional<JsonValue> state;
  std::vector<std::string> proposals;
};

// The one member of a patch object that is read; its other members are skipped.
constexpr std::array<std::string_view, 1> kPatchRevisionNames = {"rev"};
// The mask 0b1 makes "rev", field 0, required.
constexpr rec::RecordShape kPatchRevisionShape{kPatchRevisionNames, "struct PatchRevision", 0b1};

// A patch message's own revision: the "rev" of its patch.
template <class D>
Result<std::uint64_t> read_patch_revision(D& de) {
  std::uint64_t rev = 0;
  // The index is ignored because the shape has one field only.
  WW_TRY(rec::read_fields(de, kPatchRevisionShape,
                          [&](std::size_t, auto& d) { return rec::assign(rev, rec::read_u64(d)); }));
  return rev;
}

template <class D>
Status read_field(Field field, D& de, Record& out) {
  // Proposals breaks out of the switch so that every path still ends in a return.
  switch (field) {
    case Field::Id: return rec::assign(out.id, rec::read_u64(de));
    case Field::Rev: return rec::assign(out.rev, rec::read_u64(de));
    // A patch message carries its revision inside "patch", so the nested object's "rev" becomes
    // the message's rev.
    case Field::PatchRev: return rec::assign(out.rev, read_patch_revision(de));
    case Field::Proposal:
      // read_option fills the optional proposal, so an absent member leaves it empty.
      return rec::read_option(de, [](auto& d) { return rec::read_string(d); }, out.proposal);
    // Assigning a plain string engages the optional, so kinds using this field always come out
    // with a proposal.
    case Field::RequiredProposal: return rec::assign(out.proposal, rec::read_string(de));
    case Field::Error: return rec::assign(out.error, rec::read_string(de));
    case Field::Peer: return rec::assign(out.peer, rec::read_string(de));
    case Field::State:
      return rec::read_option(de, [](auto& d) { return json::read_json_value(d); }, out.state);
    case Field::Proposals: break;
  }
  // Only Field::Proposals reaches this line: a list of strings, read for the disconnect effect.
  return rec::assign(out.proposals, rec::read_list<std::string>(de, [](auto& d) { return rec::read_string(d); }));
}

// A kind: its record shape, and what each of its fields holds.
struct KindSpec {
  rec::RecordShape shape;
  std::span<const Field> fields;
};

// Every field is required but an optional proposal and the state; unknown
// members are skipped.
constexpr std::uint64_t required_fields(std::span<const Field> fields) {
  // Each field except Proposal and State sets the bit of its own index; for kRejectF that is
  // indexes 0, 1 and 2 (id, rev, error) but not 3 (proposal).
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] != Field::Proposal && fields[i] != Field::State) mask |= rec::field_bit(i);
  }
  return mask;
}

// The names and fields must have the same length, because read_fields looks up spec.fields[i] with
// the index that the shape gives for names[i].
constexpr KindSpec kind(rec::Names names, std::span<const Field> fields, std::string_view expecting) {
  return KindSpec{{names, expecting, required_fields(fields)}, fields};
}

Status read_fields(const KindSpec& spec, const json::TaggedContent& content, Record& out) {
  // The reader calls the lambda with the index of each known member, which selects the Field to
  // read.
  auto r = content.read_fields(spec.shape,
                               [&](std::size_t i, auto& de) { return read_field(spec.fields[i], de, out); });
  // Only success or failure is kept; the records are written into `out`.
  if (!r.ok()) return r.take_error();
  return {};
}

using F = Field;
// Each name array is paired by position with the Field array or arrays that follow it.
constexpr std::array<std::string_view, 2> kIdRev = {"id", "rev"};
constexpr std::array<F, 2> kIdRevF = {F::Id, F::Rev};
constexpr std::array<std::string_view, 3> kIdRevProposal = {"id", "rev", "proposal"};
constexpr std::array<F, 3> kIdRevOptProposalF = {F::Id, F::Rev, F::Proposal};
// Same names as the line before, but the proposal is required, as an acknowledgement needs one.
constexpr std::array<F, 3> kIdRevProposalF = {F::Id, F::Rev, F::RequiredProposal};
// A patch message's "patch" member is read only for its revision.
constexpr std::array<std::string_view, 3> kPatchNames = {"id", "patch", "proposal"};
constexpr std::array<F, 3> kPatchF = {F::Id, F::PatchRev, F::Proposal};
constexpr std::array<std::string_view, 4> kRejectNames = {"id", "rev", "error", "proposal"};
constexpr std::array<F, 4> kRejectF = {F::Id, F::Rev, F::Error, F::Proposal};
constexpr std::array<std::string_view, 3> kAwarenessNames = {"id", "peer", "state"};
constexpr std::array<F, 3> kAwarenessF = {F::Id, F::Peer, F::State};
constexpr std::array<std::string_view, 1> kDisconnectNames = {"proposals"};
constexpr std::array<F, 1> kDisconnectF = {F::Proposals};

// Order must match ClientMessage::Kind: index 7, "batch", has no KindSpec and is read as a unit
// variant.
constexpr std::array<std::string_view, 8> kMessageTags = {"snapshot", "crdt_snapshot", "patch", "crdt",
                                                          "ack",      "reject",        "awareness", "batch"};
// Indexed by tags 0 to 6; snapshot and crdt_snapshot share the id/rev shape, and crdt's proposal
// is optional while ack's is required.
constexpr KindSpec kMessageKinds[] = {
    kind(kIdRev, kIdRevF, "struct variant ClientMessage::Snapshot"),
    kind(kIdRev, kIdRevF, "struct variant ClientMessage::CrdtSnapshot"),
    kind(kPatchNames, kPatchF, "struct variant ClientMessage::Patch"),
    kind(kIdRevProposal, kIdRevOptProposalF, "struct variant ClientMessage::Crdt"),
    kind(kIdRevProposal, kIdRevProposalF, "struct variant ClientMessage::Ack"),
    kind(kRejectNames, kRejectF, "struct variant ClientMessage::Reject"),
    kind(kAwarenessNames, kAwarenessF, "struct variant ClientMessage::Awareness"),
};

// Order must match ClientEffect::Kind: read_client_effect casts the tag to Kind, and
// write_client_effect indexes this array by Kind.
constexpr std::array<std::string_view, 10> kEffectTags = {
    "snapshot",  "crdt_snapshot", "patch",     "crdt",   "stale_patch",
    "acknowledgement", "rejection", "awareness", "ignore", "disconnect"};
// The empty entry at index 8 keeps the Ignore slot aligned with its tag; it is never read, since
// Ignore returns before the table is used.
constexpr KindSpec kEffectKinds[] = {
    kind(kIdRev, kIdRevF, "struct variant ClientEffect::Snapshot"),
    kind(kIdRev, kIdRevF, "struct variant ClientEffect::CrdtSnapshot"),
    kind(kIdRevProposal, kIdRevOptProposalF, "struct variant ClientEffect::Patch"),
    kind(kIdRevProposal, kIdRevOptProposalF, "struct variant ClientEffect::Crdt"),
    kind(kIdRevProposal, kIdRevOptProposalF, "struct variant ClientEffect::StalePatch"),
    kind(kIdRevProposal, kIdRevProposalF, "struct variant ClientEffect::Acknowledgement"),
    kind(kRejectNames, kRejectF, "struct variant ClientEffect::Rejection"),
    kind(kAwarenessNames, kAwarenessF, "struct variant ClientEffect::Awareness"),
    kind({}, {}, ""),  // Ignore
    kind(kDisconnectNames, kDisconnectF, "struct variant ClientEffect::Disconnect"),
};

template <class Out>
void move_record(Record& r, Out& out) {
  // Proposals are not moved here; read_client_effect moves them on its own, as only effects carry
  // them.
  out.id = r.id;
  out.rev = r.rev;
  out.proposal = std::move(r.proposal);
  out.error = std::move(r.error);
  out.peer = std::move(r.peer);
  out.state = std::move(r.state);
}

}  // namespace

Result<ClientMessage> read_client_message(std::string_view text) {
  // Tags other than the eight known ones read as Unknown.
  rec::NameVisitor tags{{}, kMessageTags, "variant identifier", rec::NameVisitor::Unknown::Skip};
  // Both steps come before the check for trailing text.
  return json::read_whole(text, false, [&](json::TextDe& de) -> Result<ClientMessage> {
    // The object's "t" member gives the tag, and its other members are held in `content` for the
    // second step.
    WW_TRY_ASSIGN(json::TaggedContent content,
                  json::read_tagged(de, "t", "internally tagged enum ClientMessage", tags));
    ClientMessage out;
    out.kind = static_cast<ClientMessage::Kind>(content.tag);
    // Batch (7), and any unknown tag past it, is read as a unit variant with no fields.
    if (content.tag >= 7) {
      WW_TRY(json::read_tagged_unit(content));
      return out;
    }
    Record r;
    // Tags 0 to 6 are valid indexes into the seven kMessageKinds entries.
    WW_TRY(read_fields(kMessageKinds[content.tag], content, r));
    move_record(r, out);
    return out;
  });
}

Result<ClientEffect> read_client_effect(std::string_view text) {
  return json::read_whole(text, false, [&](json::TextDe& de) -> Result<ClientEffect> {
    // Here the tag names come from variant_names alone, with no Skip policy as in
    // read_client_message.
    WW_TRY_ASSIGN(json::TaggedContent content, json::read_tagged(de, "effect", "internally tagged enum ClientEffect",
                                                                 rec::variant_names(kEffectTags)));
    ClientEffect out;
    out.kind = static_cast<ClientEffect::Kind>(content.tag);
    // Ignore has no record, so it is read as a unit variant.
    if (out.kind == ClientEffect::Kind::Ignore) {
      WW_TRY(json::read_tagged_unit(content));
      return out;
    }
    Record r;
    WW_TRY(read_fields(kEffectKinds[content.tag], content, r));
    move_record(r, out);
    // Only Disconnect reads a proposals list; every other kind leaves it empty.
    out.proposals = std::move(r.proposals);
    return out;
  });
}

// The members follow the order of the read side's name arrays; for example a patch effect with id
// 3, rev 5 and no proposal gives {"effect":"patch","id":3,"rev":5}.
std::string write_client_effect(const ClientEffect& e) {
  std::string out = "{\"effect\":";
  json::append_str(kEffectTags[static_cast<std::size_t>(e.kind)], out);
  auto num = [&](const char* name, std::uint64_t v) {
    out.append(",\"").append(name).append("\":");
    json::append_u64(v, out);
  };
  auto text = [&](const char* name, const std::string& v) {
    out.append(",\"").append(name).append("\":");
    json::append_str(v, out);
  };
  using K = ClientEffect::Kind;
  // Ignore writes the tag alone; the default branch covers every id/rev kind with an optional
  // proposal.
  switch (e.kind) {
    case K::Ignore: break;
    case K::Disconnect:
      out.append(",\"proposals\":[");
      json::append_list(e.proposals, out, [&](const std::string& p) { json::append_str(p, out); });
      out.push_back(']');
      break;
    case K::Awareness:
      num("id", e.id);
      text("peer", e.peer);
      // "state" is always written, as null when there is no state, while "proposal" is left out
      // when absent.
      out.append(",\"state\":");
      if (e.state) {
        write_json(*e.state, out);
      } else {
        out.append("null");
      }
      break;
    case K::Rejection:
      num("id", e.id);
      num("rev", e.rev);
      text("error", e.error);
      if (e.proposal) text("proposal", *e.proposal);
      break;
    default:
      num("id", e.id);
      num("rev", e.rev);
      if (e.proposal) text("proposal", *e.proposal);
      break;
  }
  out.push_back('}');
  return out;
}

}  // namespace ww::client
