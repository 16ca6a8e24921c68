// The general reader of paths, operations and mutations, over any
// deserializer, with its fast mode over JSON text.
//
// Each record is tagged by its member "kind" and read, as the general reader
// reads such records, in two steps (format/json/tagged.h): the record whole,
// then the kind that its tag names built from what was read. From text only
// a kind name is accepted, while a path segment inside an operation, built
// from the buffered members, may also name its kind by index. Unknown
// members are refused.
//
// From JSON text each record is first read in one pass: its tag first, then
// its members straight from the text in any order (format/json/tag_first.h),
// values in one pass (value/value_text_read.h). A record that takes another
// liberty or holds a fault stops that pass, and that record alone is read
// again from its start in two steps, which give the same record, or its
// error with its text and place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "crdt/reducer/json/dot_read.h"
#include "crdt/reducer/json/from_text.h"
#include "crdt/reducer/json/shapes.h"
#include "crdt/reducer/model/ops.h"
#include "crdt/reducer/model/schema.h"
#include "format/json/tag_first.h"
#include "format/json/tagged.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "format/record/option.h"
#include "value/value_read.h"
#include "value/value_text_read.h"

namespace ww::crdt::reducer {

template <class D> Result<CrdtPathSegment> read_path_segment(D& de);
template <class D> Result<CrdtPath> read_crdt_path(D& de);
template <class D> Result<CrdtOp> read_crdt_op(D& de);
template <class D> Result<CrdtMutation> read_crdt_mutation(D& de);
// The same without the one pass from text: the general reader alone.
template <class D> Result<CrdtOp> read_crdt_op_in_two_steps(D& de);
template <class D> Result<CrdtMutation> read_crdt_mutation_in_two_steps(D& de);

namespace ops_detail {

// How each type of member is read. Members are read from text only in the
// one pass, which reads values in one pass too.
template <class D>
Status read_as(D& de, Value& out) {
  if constexpr (kFromText<D>) {
    return read_value_text(de.lexer(), out);
  } else {
    return rec::assign(out, read_value(de));
  }
}
template <class D> Status read_as(D& de, Dot& out) { return rec::assign(out, read_dot(de)); }
template <class D> Status read_as(D& de, ElementId& out) { return rec::assign(out, read_element_id(de)); }
template <class D> Status read_as(D& de, CrdtPath& out) { return rec::assign(out, read_crdt_path(de)); }
template <class D> Status read_as(D& de, std::string& out) { return rec::assign(out, rec::read_string(de)); }
template <class D> Status read_as(D& de, std::uint64_t& out) { return rec::assign(out, rec::read_u64(de)); }
template <class D> Status read_as(D& de, std::vector<Dot>& out) { return rec::assign(out, read_dot_list(de)); }
template <class D>
Status read_as(D& de, std::vector<Value>& out) {
  return rec::assign(out, rec::read_list<Value>(de, [](auto& d) -> Result<Value> {
                       Value v;
                       WW_TRY(read_as(d, v));
                       return v;
                     }));
}
template <class D>
Status read_as(D& de, std::vector<ElementId>& out) {
  return rec::assign(out, rec::read_list<ElementId>(de, ReadElementId{}));
}
template <class D>
Status read_as(D& de, std::optional<ElementId>& out) {
  return rec::read_option(de, ReadElementId{}, out);
}

// Reads member i of a record whose members are M.
template <class M, class R, class D>
Status read_member(std::size_t i, R& r, D& de) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    Status s;
    (void)((i == I ? (s = read_as(de, schema::member<M::kIds[I]>(r)), true) : false) || ...);
    return s;
  }(std::make_index_sequence<M::kSize>{});
}

// A family of records tagged by "kind": its tags, the expecting text of
// anything but an object or array, its kinds' shapes, and the tuple Members
// of its kinds' members. begin(k) starts the record of kind k (a constant),
// record(k) is where the kind's members go.
template <class Members>
struct Family {
  std::string_view what;
  rec::Names tags;
  std::span<const rec::RecordShape> shapes;
};

// The one pass: the tag first, the members straight from the text.
template <class Members, class Begin, class Record>
Status one_pass(json::TextDe& de, const Family<Members>& family, Begin& begin, Record& record) {
  auto shape_of = [&](std::size_t kind) -> const rec::RecordShape& { return family.shapes[kind]; };
  auto start = [&](std::size_t kind) { schema::with_kind<Members>(kind, begin); };
  auto read = [&](std::size_t kind, std::size_t i, auto& d) -> Status {
    Status s;
    schema::with_kind<Members>(kind, [&](auto k) {
      s = read_member<std::tuple_element_t<decltype(k)::value, Members>>(i, record(k), d);
    });
    return s;
  };
  auto r = json::read_tag_first(de, schema::kTag, rec::variant_names(family.tags), shape_of, start, read);
  if (!r.ok()) return r.take_error();
  return {};
}

// The two steps: the record whole, then its kind built from what was read.
template <class Members, class D, class Begin, class Record>
Status two_steps(D& de, const Family<Members>& family, Begin& begin, Record& record) {
  WW_TRY_ASSIGN(json::TaggedContent content,
                json::read_tagged(de, schema::kTag, family.what, rec::variant_names(family.tags)));
  Status s;
  schema::with_kind<Members>(content.tag, [&](auto k) {
    constexpr std::size_t kKind = decltype(k)::value;
    begin(k);
    auto r = content.read_fields(family.shapes[kKind], [&](std::size_t i, auto& d) {
      return read_member<std::tuple_element_t<kKind, Members>>(i, record(k), d);
    });
    if (!r.ok()) s = r.take_error();
  });
  return s;
}

// From text the one pass first, when the record has its tag first (unless
// kOnePass is false), and, when it fails anywhere in the record, the two
// steps from the record's start; from anything else the two steps.
template <bool kOnePass, class Members, class D, class Begin, class Record>
Status read_tagged(D& de, const Family<Members>& family, Begin&& begin, Record&& record) {
  if constexpr (kOnePass && kFromText<D>) {
    if (tag_stands_first(de.lexer())) {
      const json::Lexer::Mark start = de.lexer().mark();
      if (one_pass(de, family, begin, record).ok()) return {};
      de.lexer().reset(start);
    }
  }
  return two_steps(de, family, begin, record);
}

inline constexpr Family<schema::SegmentMembers> kSegments{shapes::kSegmentWhat, schema::kSegmentTags,
                                                          shapes::kSegments};
inline constexpr Family<schema::OpMembers> kOps{shapes::kOpWhat, schema::kOpTags, shapes::kOps};
inline constexpr Family<schema::MutationMembers> kMutations{shapes::kMutationWhat, schema::kMutationTags,
                                                            shapes::kMutations};

// A record (an operation or a mutation) whose variant, alternative k being
// the record of kind k, is its member `variant`.
template <bool kOnePass, class Members, class Record, class Variant, class D>
Result<Record> read_record(D& de, const Family<Members>& family, Variant Record::*variant) {
  Record r;
  Variant& out = r.*variant;
  WW_TRY(read_tagged<kOnePass>(
      de, family, [&](auto k) { out.template emplace<decltype(k)::value>(); },
      [&](auto k) -> auto& { return std::get<decltype(k)::value>(out); }));
  return r;
}

}  // namespace ops_detail

template <class D>
Result<CrdtPathSegment> read_path_segment(D& de) {
  CrdtPathSegment seg;
  WW_TRY(ops_detail::read_tagged<true>(
      de, ops_detail::kSegments,
      [&](auto k) {
        seg = CrdtPathSegment{};
        seg.kind = static_cast<CrdtPathSegment::Kind>(decltype(k)::value);
      },
      [&](auto) -> CrdtPathSegment& { return seg; }));
  return seg;
}

template <class D>
Result<CrdtPath> read_crdt_path(D& de) {
  return rec::read_list<CrdtPathSegment>(de, [](auto& d) { return read_path_segment(d); });
}

template <class D>
Result<CrdtOp> read_crdt_op(D& de) {
  return ops_detail::read_record<true>(de, ops_detail::kOps, &CrdtOp::op);
}

template <class D>
Result<CrdtMutation> read_crdt_mutation(D& de) {
  return ops_detail::read_record<true>(de, ops_detail::kMutations, &CrdtMutation::mutation);
}

template <class D>
Result<CrdtOp> read_crdt_op_in_two_steps(D& de) {
  return ops_detail::read_record<false>(de, ops_detail::kOps, &CrdtOp::op);
}

template <class D>
Result<CrdtMutation> read_crdt_mutation_in_two_steps(D& de) {
  return ops_detail::read_record<false>(de, ops_detail::kMutations, &CrdtMutation::mutation);
}

}  // namespace ww::crdt::reducer
