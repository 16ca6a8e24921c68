/*
 * Appends the operations, deltas, paths and effects of model/ops.h to a string as compact JSON
 * with no spaces. A tagged record goes through write_tagged, which appends the kind's tag text and
 * then calls write_members. write_members walks the schema's member list for that kind in order
 * and hands each member to write_member by its Name. op_fingerprint hashes exactly this output, so
 * any change to the bytes written here changes every operation's fingerprint.
 */
#include <cstddef>
#include <tuple>
#include <variant>

#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/model/list_write.h"
#include "crdt/reducer/model/schema.h"
#include "crdt/sha256_text.h"
#include "diff/patch_json.h"
#include "format/json/json_writer.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {
namespace {

using schema::Name;

// Declared ahead because write_sequence_delta_element, which write_member uses for Elements, needs
// it before its definition.
template <class M, bool kAfterTag, class R>
void write_members(const R& r, std::string& out);

void write_sequence_delta_element(const SequenceDeltaElement& e, std::string& out) {
  // kAfterTag is false because no tag was appended before these members.
  write_members<schema::DeltaElementMembers, false>(e, out);
}

// The value of the member named N of a record of model/ops.h.
template <Name N, class T>
void write_member(const T& m, std::string& out) {
  if constexpr (N == Name::Dot) {
    write_dot(m, out);
  } else if constexpr (N == Name::Path) {
    write_crdt_path(m, out);
  } else if constexpr (N == Name::Key) {
    json::append_str(m, out);
  } else if constexpr (N == Name::Value) {
    write_value_json(m, out);
  } else if constexpr (N == Name::Removed) {
    write_list(m, write_dot, out);
  } else if constexpr (N == Name::After) {
    // An absent `after` is written as the literal null.
    if (m) {
      write_element_id(*m, out);
    } else {
      out.append("null");
    }
  } else if constexpr (N == Name::Values) {
    write_list(m, write_value_json, out);
  } else if constexpr (N == Name::Elements) {
    write_list(m, write_sequence_delta_element, out);
  } else if constexpr (N == Name::Ids) {
    write_list(m, write_element_id, out);
  } else if constexpr (N == Name::Index || N == Name::DeleteCount) {
    json::append_u64(m, out);
  } else {
    // Any Name that reaches here other than Id fails to compile, so a new member in the schema
    // needs its own branch above.
    static_assert(N == Name::Id);
    write_element_id(m, out);
  }
}

// The members M of the record, every one written, in their order.
template <class M, bool kAfterTag, class R>
void write_members(const R& r, std::string& out) {
  schema::append_members<M, kAfterTag>(out, [&](auto n) {
    constexpr Name kName = decltype(n)::value;
    write_member<kName>(schema::member<kName>(r), out);
  });
}

// Kind `kind` of a family tagged by "kind" (its tags kTags, its kinds'
// members Family): the tag first, then the members of the record that
// record(k) gives for the kind as a constant.
template <class Family, const auto& kTags, class Record>
void write_tagged(std::size_t kind, Record&& record, std::string& out) {
  // with_kind turns the runtime kind into a compile-time constant k, so the tag text and the
  // member tuple are both chosen at compile time.
  schema::with_kind<Family>(kind, [&](auto k) {
    out.append(schema::kTagged<kTags, k>);
    write_members<std::tuple_element_t<k, Family>, true>(record(k), out);
  });
}

}  // namespace

void write_path_segment(const CrdtPathSegment& seg, std::string& out) {
  // Every segment kind shares one struct, so the record lambda ignores k and returns the segment
  // itself.
  write_tagged<schema::SegmentMembers, schema::kSegmentTags>(
      static_cast<std::size_t>(seg.kind), [&](auto) -> const CrdtPathSegment& { return seg; }, out);
}

void write_crdt_path(const CrdtPath& path, std::string& out) { write_list(path, write_path_segment, out); }

void write_crdt_op(const CrdtOp& op, std::string& out) {
  // The variant's alternative index selects the tag, and std::get<k> yields that alternative's
  // record.
  write_tagged<schema::OpMembers, schema::kOpTags>(
      op.op.index(), [&](auto k) -> const auto& { return std::get<k>(op.op); }, out);
}

std::string crdt_op_to_json(const CrdtOp& op) {
  std::string out;
  write_crdt_op(op, out);
  return out;
}

void write_crdt_delta(const CrdtDelta& delta, std::string& out) {
  // Deltas use the operation tags, so a delta is tagged with the name of the operation kind at the
  // same index.
  write_tagged<schema::DeltaMembers, schema::kOpTags>(
      delta.delta.index(), [&](auto k) -> const auto& { return std::get<k>(delta.delta); }, out);
}

void write_crdt_effect(const CrdtEffect& effect, std::string& out) {
  schema::append_members<schema::EffectMembers>(out, [&](auto n) {
    constexpr Name kName = decltype(n)::value;
    if constexpr (kName == Name::Patch) {
      write_patch_json(effect.patch, out);
    } else if constexpr (kName == Name::Deltas) {
      write_list(effect.deltas, write_crdt_delta, out);
    } else {
      // The only member left after Patch and Deltas is `applied`.
      json::append_u64(effect.applied, out);
    }
  });
}

Result<std::string> op_fingerprint(const CrdtOp& op) {
  std::string text;
  text.reserve(128);
  write_crdt_op(op, text);
  // The digest covers only the bytes written above; the reserve does not change them.
  return sha256_text(text);
}

const Dot& CrdtOp::dot() const {
  // Every alternative has a `dot` member, and the returned reference lives only as long as `op`.
  return std::visit([](const auto& r) -> const Dot& { return r.dot; }, op);
}

const CrdtPath& CrdtOp::path() const {
  return std::visit([](const auto& r) -> const CrdtPath& { return r.path; }, op);
}

}  // namespace ww::crdt::reducer
