// How the readers take each record of the written form: its members in
// their order (model/schema.h), what its errors call it, which members it
// requires and which it may leave out, and whether an unknown member is
// refused or skipped. The general reader, the direct readers and the
// record road read by these shapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "crdt/reducer/model/schema.h"
#include "format/record/fields.h"

namespace ww::crdt::reducer::shapes {

// ---- the records of a saved state ----

inline constexpr rec::RecordShape kDot{
    .fields = schema::DotMembers::kNames, .expecting = "struct Dot", .required = 0b11, .deny_unknown = true};
inline constexpr rec::RecordShape kElementId{
    .fields = schema::ElementIdMembers::kNames, .expecting = "struct ElementId", .required = 0b11, .deny_unknown = true};
inline constexpr rec::RecordShape kContext{.fields = schema::ContextMembers::kNames,
                                           .expecting = "struct CausalContext",
                                           .defaulted = 0b11,
                                           .deny_unknown = true};
// Entries skip unknown members; only the node is required.
inline constexpr rec::RecordShape kMapEntry{.fields = schema::MapEntryMembers::kNames,
                                            .expecting = "struct MapEntryState",
                                            .required = 0b1,
                                            .defaulted = 0b1110};
inline constexpr rec::RecordShape kSetEntry{.fields = schema::SetEntryMembers::kNames,
                                            .expecting = "struct SetEntryState",
                                            .required = 0b1,
                                            .defaulted = 0b1110};
inline constexpr rec::RecordShape kSequenceEntry{
    .fields = schema::SequenceEntryMembers::kNames, .expecting = "struct SequenceEntryState", .required = 0b100};
inline constexpr rec::RecordShape kState{.fields = schema::StateMembers::kNames,
                                         .expecting = "struct CrdtState",
                                         .required = 0b10111,
                                         .defaulted = 0b01000,
                                         .deny_unknown = true};

// ---- node states, by kind ----

inline constexpr std::string_view kNodeWhat = "internally tagged enum NodeState";
inline constexpr std::array<rec::RecordShape, 4> kNodes = {{
    {.fields = std::tuple_element_t<0, schema::NodeMembers>::kNames,
     .expecting = "struct variant NodeState::Register",
     .deny_unknown = true},
    {.fields = std::tuple_element_t<1, schema::NodeMembers>::kNames,
     .expecting = "struct variant NodeState::Map",
     .required = 0b1,
     .deny_unknown = true,
     .length_expecting = "struct variant NodeState::Map with 1 elements"},
    {.fields = std::tuple_element_t<2, schema::NodeMembers>::kNames,
     .expecting = "struct variant NodeState::Set",
     .required = 0b1,
     .deny_unknown = true,
     .length_expecting = "struct variant NodeState::Set with 1 elements"},
    {.fields = std::tuple_element_t<3, schema::NodeMembers>::kNames,
     .expecting = "struct variant NodeState::Sequence",
     .required = 0b11,
     .deny_unknown = true},
}};

// ---- operations, mutations and path segments, by kind ----

namespace detail {

template <std::size_t N>
constexpr std::array<schema::Text, N> variant_types(std::string_view family, const std::array<std::string_view, N>& types) {
  std::array<schema::Text, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = schema::Text{"struct variant ", family, "::", types[i]};
  return out;
}

// Every field is required but `after`, which an object may leave out;
// unknown members are refused.
constexpr rec::RecordShape variant_shape(rec::Names fields, std::string_view expecting) {
  std::uint64_t required = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] != schema::name(schema::Name::After)) required |= rec::field_bit(i);
  }
  return rec::RecordShape{.fields = fields, .expecting = expecting, .required = required, .deny_unknown = true};
}

template <class Family, std::size_t N>
constexpr std::array<rec::RecordShape, N> variant_shapes(const std::array<schema::Text, N>& types) {
  static_assert(std::tuple_size_v<Family> == N);
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<rec::RecordShape, N>{variant_shape(std::tuple_element_t<K, Family>::kNames, types[K].view())...};
  }(std::make_index_sequence<N>{});
}

inline constexpr auto kOpTypes = variant_types("CrdtOp", schema::kOpTypes);
inline constexpr auto kMutationTypes = variant_types("CrdtMutation", schema::kMutationTypes);
inline constexpr auto kSegmentTypes = variant_types("CrdtPathSegment", schema::kSegmentTypes);

}  // namespace detail

inline constexpr std::string_view kOpWhat = "internally tagged enum CrdtOp";
inline constexpr std::string_view kMutationWhat = "internally tagged enum CrdtMutation";
inline constexpr std::string_view kSegmentWhat = "internally tagged enum CrdtPathSegment";

inline constexpr auto kOps = detail::variant_shapes<schema::OpMembers>(detail::kOpTypes);
inline constexpr auto kMutations = detail::variant_shapes<schema::MutationMembers>(detail::kMutationTypes);
inline constexpr auto kSegments = detail::variant_shapes<schema::SegmentMembers>(detail::kSegmentTypes);

}  // namespace ww::crdt::reducer::shapes
