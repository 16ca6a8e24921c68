// Operations, mutations and paths read in one pass from JSON text when every
// record has its tag "kind" first (as this system writes them): no member is
// buffered. A text that takes another liberty (a tag further on, a segment
// kind given by index) or holds any fault is refused with an error of no
// meaning, and the caller reads it with the two-step readers of ops_read.h,
// whose messages and their order are the product. Both readers give the same
// records for every text that the direct reader accepts.
#pragma once

#include <cstddef>
#include <utility>
#include <variant>

#include "crdt/reducer/json/ops_read.h"
#include "crdt/reducer/model/ops.h"
#include "format/json/tag_first.h"
#include "format/record/list.h"

namespace ww::crdt::reducer {

namespace ops_fast_detail {

template <class D>
Result<CrdtPath> path(D& de);

// Member i of a record whose members are M, as ops_detail::read_member
// reads it, but a path in one pass too.
template <class M, class R, class D>
Status read_member(std::size_t i, R& r, D& de) {
  if (M::kIds[i] == schema::Name::Path) {
    if constexpr (requires { r.path; }) return rec::assign(r.path, path(de));
  }
  return ops_detail::read_member<M>(i, r, de);
}

template <class D>
Result<CrdtPathSegment> segment(D& de) {
  CrdtPathSegment seg;
  auto shape_of = [](std::size_t kind) -> const rec::RecordShape& { return shapes::kSegments[kind]; };
  auto begin = [&](std::size_t kind) { seg.kind = static_cast<CrdtPathSegment::Kind>(kind); };
  auto read = [&](std::size_t kind, std::size_t i, auto& d) -> Status {
    Status s;
    schema::with_kind<schema::SegmentMembers>(kind, [&](auto k) {
      s = ops_detail::read_member<std::tuple_element_t<k, schema::SegmentMembers>>(i, seg, d);
    });
    return s;
  };
  WW_TRY(json::read_tag_first(de, schema::kTag, rec::variant_names(schema::kSegmentTags), shape_of, begin, read));
  return seg;
}

template <class D>
Result<CrdtPath> path(D& de) {
  return rec::read_list<CrdtPathSegment>(de, [](auto& d) { return segment(d); });
}

// The variant alternative that the tag names, read field by field; the
// kinds' members are the tuple Family.
template <class Variant, class Family, class D>
Result<Variant> tagged(D& de, rec::Names kinds, std::span<const rec::RecordShape> shapes) {
  Variant out;
  auto shape_of = [&](std::size_t kind) -> const rec::RecordShape& { return shapes[kind]; };
  auto begin = [&](std::size_t kind) {
    schema::with_kind<Family>(kind, [&](auto k) { out.template emplace<k>(); });
  };
  auto read = [&](std::size_t kind, std::size_t i, auto& d) -> Status {
    Status s;
    schema::with_kind<Family>(kind, [&](auto k) {
      s = read_member<std::tuple_element_t<k, Family>>(i, std::get<k>(out), d);
    });
    return s;
  };
  WW_TRY(json::read_tag_first(de, schema::kTag, rec::variant_names(kinds), shape_of, begin, read));
  return out;
}

}  // namespace ops_fast_detail

template <class D>
Result<CrdtOp> read_crdt_op_one_pass(D& de) {
  using V = decltype(CrdtOp::op);
  WW_TRY_ASSIGN(V op, (ops_fast_detail::tagged<V, schema::OpMembers>(de, schema::kOpTags, shapes::kOps)));
  return CrdtOp{std::move(op)};
}

template <class D>
Result<CrdtMutation> read_crdt_mutation_one_pass(D& de) {
  using V = decltype(CrdtMutation::mutation);
  WW_TRY_ASSIGN(V m, (ops_fast_detail::tagged<V, schema::MutationMembers>(de, schema::kMutationTags, shapes::kMutations)));
  return CrdtMutation{std::move(m)};
}

}  // namespace ww::crdt::reducer
