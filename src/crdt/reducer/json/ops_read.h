// Readers of paths, operations and mutations over any deserializer. Each is
// tagged by its member "kind" and read in two steps (format/json/tagged.h):
// from text only a kind name is accepted, while a path segment inside an
// operation, built from the buffered members, may also name its kind by
// index. Unknown members are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "crdt/reducer/json/shapes.h"
#include "crdt/reducer/json/dot_read.h"
#include "crdt/reducer/model/ops.h"
#include "crdt/reducer/model/schema.h"
#include "format/json/tagged.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "format/record/option.h"
#include "value/value_read.h"

namespace ww::crdt::reducer {

template <class D> Result<CrdtPathSegment> read_path_segment(D& de);
template <class D> Result<CrdtPath> read_crdt_path(D& de);
template <class D> Result<CrdtOp> read_crdt_op(D& de);
template <class D> Result<CrdtMutation> read_crdt_mutation(D& de);

namespace ops_detail {

// How each field type is read.
template <class D> Status read_as(D& de, Dot& out) { return rec::assign(out, read_dot(de)); }
template <class D> Status read_as(D& de, ElementId& out) { return rec::assign(out, read_element_id(de)); }
template <class D> Status read_as(D& de, CrdtPath& out) { return rec::assign(out, read_crdt_path(de)); }
template <class D> Status read_as(D& de, Value& out) { return rec::assign(out, read_value(de)); }
template <class D> Status read_as(D& de, std::string& out) { return rec::assign(out, rec::read_string(de)); }
template <class D> Status read_as(D& de, std::uint64_t& out) { return rec::assign(out, rec::read_u64(de)); }
template <class D> Status read_as(D& de, std::vector<Dot>& out) { return rec::assign(out, read_dot_list(de)); }
template <class D>
Status read_as(D& de, std::vector<Value>& out) {
  return rec::assign(out, rec::read_list<Value>(de, value_read::ReadValue{}));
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
    ((i == I ? (s = read_as(de, schema::member<M::kIds[I]>(r)), true) : false) || ...);
    return s;
  }(std::make_index_sequence<M::kSize>{});
}

// The variant alternative that the tag names, built from the content; the
// kinds' members are the tuple Family.
template <class Variant, class Family>
Result<Variant> build_tagged(const json::TaggedContent& content, std::span<const rec::RecordShape> shapes) {
  Result<Variant> out = Error::custom("unknown tag");
  schema::with_kind<Family>(content.tag, [&](auto k) {
    std::variant_alternative_t<k, Variant> r{};
    auto read = content.read_fields(
        shapes[k], [&](std::size_t i, auto& d) { return read_member<std::tuple_element_t<k, Family>>(i, r, d); });
    if (read.ok()) {
      out = Variant(std::in_place_index<k>, std::move(r));
    } else {
      out = read.take_error();
    }
  });
  return out;
}

template <class Variant, class Family, class D>
Result<Variant> read_tagged_variant(D& de, std::string_view what, rec::Names kinds,
                                    std::span<const rec::RecordShape> shapes) {
  WW_TRY_ASSIGN(json::TaggedContent content, json::read_tagged(de, schema::kTag, what, rec::variant_names(kinds)));
  return build_tagged<Variant, Family>(content, shapes);
}

}  // namespace ops_detail

template <class D>
Result<CrdtPathSegment> read_path_segment(D& de) {
  WW_TRY_ASSIGN(json::TaggedContent content, json::read_tagged(de, schema::kTag, shapes::kSegmentWhat,
                                                               rec::variant_names(schema::kSegmentTags)));
  CrdtPathSegment seg;
  seg.kind = static_cast<CrdtPathSegment::Kind>(content.tag);
  Status read;
  schema::with_kind<schema::SegmentMembers>(content.tag, [&](auto k) {
    auto r = content.read_fields(shapes::kSegments[k], [&](std::size_t i, auto& d) {
      return ops_detail::read_member<std::tuple_element_t<k, schema::SegmentMembers>>(i, seg, d);
    });
    if (!r.ok()) read = r.take_error();
  });
  WW_TRY(read);
  return seg;
}

template <class D>
Result<CrdtPath> read_crdt_path(D& de) {
  return rec::read_list<CrdtPathSegment>(de, [](auto& d) { return read_path_segment(d); });
}

template <class D>
Result<CrdtOp> read_crdt_op(D& de) {
  using V = decltype(CrdtOp::op);
  WW_TRY_ASSIGN(V op, (ops_detail::read_tagged_variant<V, schema::OpMembers>(de, shapes::kOpWhat, schema::kOpTags,
                                                                             shapes::kOps)));
  return CrdtOp{std::move(op)};
}

template <class D>
Result<CrdtMutation> read_crdt_mutation(D& de) {
  using V = decltype(CrdtMutation::mutation);
  WW_TRY_ASSIGN(V m, (ops_detail::read_tagged_variant<V, schema::MutationMembers>(
                         de, shapes::kMutationWhat, schema::kMutationTags, shapes::kMutations)));
  return CrdtMutation{std::move(m)};
}

}  // namespace ww::crdt::reducer
