// The written form's vocabulary, stated once: the tags of the records
// tagged by "kind" (operations, mutations, deltas, path segments, node
// states), and the members of every record in the order they are written.
// Every reader and writer of these forms takes its names and its order from
// here: the general reader its record shapes (json/shapes.h), the direct
// readers and the scanner the order they expect, the writers of the record
// form and of the compact form the texts they append.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "crdt/crdt_spec.h"

namespace ww::crdt::reducer::schema {

// ---- member names ----------------------------------------------------------

enum class Name : std::uint8_t {
  // operations, mutations, deltas, path segments
  Dot, Path, Key, Value, Removed, After, Values, Ids, Index, DeleteCount, Elements, Id,
  // Dot (and ElementId: Dot, Index)
  Counter, Replica,
  // CausalContext
  Compacted, Dots,
  // node states and their entries; Kind is every tagged record's tag
  Kind, Entries, Deletes, Node, Adds, RemovalOps, Inserted,
  // the saved state
  StateVersion, SpecHash, Context, Fingerprints, Root,
  // the effect, and the result of mutate
  Patch, Deltas, Applied, Ops, Effect,
};

inline constexpr std::array<std::string_view, 33> kNames = {
    "dot", "path", "key", "value", "removed", "after", "values", "ids", "index", "delete_count", "elements", "id",
    "counter", "replica",
    "compacted", "dots",
    "kind", "entries", "deletes", "node", "adds", "removal_ops", "inserted",
    "state_version", "spec_hash", "context", "fingerprints", "root",
    "patch", "deltas", "applied", "ops", "effect",
};

static_assert(kNames.size() == static_cast<std::size_t>(Name::Effect) + 1);

constexpr std::string_view name(Name n) { return kNames[static_cast<std::size_t>(n)]; }

// The member that tags a record.
inline constexpr std::string_view kTag = name(Name::Kind);

// A record's members, in written order.
template <Name... N>
struct Members {
  static constexpr std::size_t kSize = sizeof...(N);
  static constexpr std::array<Name, kSize> kIds = {N...};
  static constexpr std::array<std::string_view, kSize> kNames = {name(N)...};
};

// ---- records ---------------------------------------------------------------

using DotMembers = Members<Name::Counter, Name::Replica>;
using ElementIdMembers = Members<Name::Dot, Name::Index>;
using ContextMembers = Members<Name::Compacted, Name::Dots>;
using StateMembers = Members<Name::StateVersion, Name::SpecHash, Name::Context, Name::Fingerprints, Name::Root>;
using MapEntryMembers = Members<Name::Node, Name::Dots, Name::Removed, Name::RemovalOps>;
using SetEntryMembers = Members<Name::Node, Name::Adds, Name::Removed, Name::RemovalOps>;
using SequenceEntryMembers = Members<Name::After, Name::Node, Name::Inserted>;
using DeltaElementMembers = Members<Name::Id, Name::Value>;
using EffectMembers = Members<Name::Patch, Name::Deltas, Name::Applied>;
using MutateResultMembers = Members<Name::Ops, Name::Effect>;

// ---- tagged records --------------------------------------------------------
// Kind i of a family has the tag kTags[i], the type name that reading
// errors quote kTypes[i], and the members tuple element i; it is
// alternative i of the record's variant.

namespace detail {

template <class A, class B>
struct Concat;
template <Name... A, Name... B>
struct Concat<Members<A...>, Members<B...>> {
  using type = Members<A..., B...>;
};

// The members of M but Dot and Removed.
template <class M>
struct Local;
template <>
struct Local<Members<>> {
  using type = Members<>;
};
template <Name First, Name... Rest>
struct Local<Members<First, Rest...>> {
  using rest = typename Local<Members<Rest...>>::type;
  using type = std::conditional_t<First == Name::Dot || First == Name::Removed, rest,
                                  typename Concat<Members<First>, rest>::type>;
};

template <class Tuple>
struct LocalAll;
template <class... M>
struct LocalAll<std::tuple<M...>> {
  using type = std::tuple<typename Local<M>::type...>;
};

template <std::size_t N>
constexpr std::array<std::string_view, N + 1> append(const std::array<std::string_view, N>& a, std::string_view last) {
  std::array<std::string_view, N + 1> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = a[i];
  out[N] = last;
  return out;
}

}  // namespace detail

// Operations (CrdtOp).
inline constexpr std::array<std::string_view, 7> kOpTags = {
    "register_set", "map_set", "map_remove", "set_add", "set_remove", "sequence_insert", "sequence_delete"};
inline constexpr std::array<std::string_view, 7> kOpTypes = {
    "RegisterSet", "MapSet", "MapRemove", "SetAdd", "SetRemove", "SequenceInsert", "SequenceDelete"};
using OpMembers = std::tuple<Members<Name::Dot, Name::Path, Name::Value>,
                             Members<Name::Dot, Name::Path, Name::Key, Name::Value>,
                             Members<Name::Dot, Name::Path, Name::Key, Name::Removed>,
                             Members<Name::Dot, Name::Path, Name::Value>,
                             Members<Name::Dot, Name::Path, Name::Key, Name::Removed>,
                             Members<Name::Dot, Name::Path, Name::After, Name::Values>,
                             Members<Name::Dot, Name::Path, Name::Ids>>;

// Mutations (CrdtMutation): each kind of operation without the members that
// mutate supplies (`dot`, `removed`), then a splice by visible position.
inline constexpr auto kMutationTags = detail::append(kOpTags, "sequence_splice");
inline constexpr auto kMutationTypes = detail::append(kOpTypes, "SequenceSplice");
using MutationMembers = decltype(std::tuple_cat(
    std::declval<typename detail::LocalAll<OpMembers>::type>(),
    std::declval<std::tuple<Members<Name::Path, Name::Index, Name::DeleteCount, Name::Values>>>()));

// Deltas (CrdtDelta): the kinds of operations; an added member carries the
// member key it received, an insert the elements with their identifiers.
inline constexpr const auto& kDeltaTags = kOpTags;
using DeltaMembers = std::tuple<Members<Name::Path, Name::Value>,
                                Members<Name::Path, Name::Key, Name::Value>,
                                Members<Name::Path, Name::Key>,
                                Members<Name::Path, Name::Key, Name::Value>,
                                Members<Name::Path, Name::Key>,
                                Members<Name::Path, Name::After, Name::Elements>,
                                Members<Name::Path, Name::Ids>>;

// Path segments (CrdtPathSegment).
inline constexpr std::array<std::string_view, 3> kSegmentTags = {"key", "member", "element"};
inline constexpr std::array<std::string_view, 3> kSegmentTypes = {"Key", "Member", "Element"};
using SegmentMembers = std::tuple<Members<Name::Key>, Members<Name::Key>, Members<Name::Id>>;

// Node states (NodeState): the kinds of policies.
inline constexpr const auto& kNodeTags = kPolicyKindNames;
inline constexpr std::array<std::string_view, 4> kNodeTypes = {"Register", "Map", "Set", "Sequence"};
using NodeMembers = std::tuple<Members<Name::Value, Name::Dot>,
                               Members<Name::Entries>,
                               Members<Name::Entries>,
                               Members<Name::Entries, Name::Deletes>>;

// ---- the records' members --------------------------------------------------

// The member of `r` (a record of model/ops.h) that the member name N names.
template <Name N, class R>
constexpr auto& member(R& r) {
  if constexpr (N == Name::Dot) {
    return (r.dot);
  } else if constexpr (N == Name::Path) {
    return (r.path);
  } else if constexpr (N == Name::Key) {
    return (r.key);
  } else if constexpr (N == Name::Value) {
    return (r.value);
  } else if constexpr (N == Name::Removed) {
    return (r.removed);
  } else if constexpr (N == Name::After) {
    return (r.after);
  } else if constexpr (N == Name::Values) {
    return (r.values);
  } else if constexpr (N == Name::Ids) {
    return (r.ids);
  } else if constexpr (N == Name::Index) {
    return (r.index);
  } else if constexpr (N == Name::DeleteCount) {
    return (r.delete_count);
  } else if constexpr (N == Name::Elements) {
    return (r.elements);
  } else {
    static_assert(N == Name::Id, "a member that no record of model/ops.h has");
    return (r.id);
  }
}

template <Name N>
using NameConstant = std::integral_constant<Name, N>;

// Calls f(NameConstant<N>{}) for each member N of M in order, while f
// returns true; whether every call did.
template <class M, class F>
constexpr bool all_members(F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(NameConstant<M::kIds[I]>{}) && ...);
  }(std::make_index_sequence<M::kSize>{});
}

template <class M, class F>
constexpr void for_each_member(F&& f) {
  all_members<M>([&](auto n) {
    f(n);
    return true;
  });
}

// Calls f(std::integral_constant<std::size_t, K>{}) for K = `kind` (below
// the size of the family's tuple): the kind as a constant.
template <class Family, class F>
constexpr void with_kind(std::size_t kind, F&& f) {
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (void)((kind == K ? (f(std::integral_constant<std::size_t, K>{}), true) : false) || ...);
  }(std::make_index_sequence<std::tuple_size_v<Family>>{});
}

// ---- texts -----------------------------------------------------------------
// Made once at compile time from the names above, for the writers that
// append them whole and the scanner that expects them.

// A short text joined from pieces at compile time.
struct Text {
  char chars[64] = {};
  std::size_t size = 0;
  constexpr Text() = default;
  constexpr Text(std::initializer_list<std::string_view> pieces) {
    for (std::string_view p : pieces) {
      for (char c : p) chars[size++] = c;
    }
  }
  constexpr std::string_view view() const { return {chars, size}; }
};

namespace detail {
template <Name N>
inline constexpr Text kKeyText{"\"", name(N), "\":"};
template <Name N>
inline constexpr Text kFirstText{"{\"", name(N), "\":"};
template <Name N>
inline constexpr Text kNextText{",\"", name(N), "\":"};
inline constexpr Text kTagText{"{\"", kTag, "\":\""};
template <const auto& kTags, std::size_t K>
inline constexpr Text kTaggedText{"{\"", kTag, "\":\"", kTags[K], "\""};
}  // namespace detail

// "name": — a member's key.
template <Name N>
inline constexpr std::string_view kKey = detail::kKeyText<N>.view();
// {"name": — a record opened with its first member.
template <Name N>
inline constexpr std::string_view kFirst = detail::kFirstText<N>.view();
// ,"name": — every later member.
template <Name N>
inline constexpr std::string_view kNext = detail::kNextText<N>.view();
// {"kind":" — a tagged record opened; its tag and a closing quote follow.
inline constexpr std::string_view kOpenTag = detail::kTagText.view();
// {"kind":"<tag>" — kind K of the family whose tags are kTags, opened.
template <const auto& kTags, std::size_t K>
inline constexpr std::string_view kTagged = detail::kTaggedText<kTags, K>.view();
// What opens member N of a record whose members are M: {"name": for the
// first, ,"name": for the others.
template <class M, Name N>
inline constexpr std::string_view kOpen = N == M::kIds[0] ? kFirst<N> : kNext<N>;

// ---- writing ---------------------------------------------------------------

// Appends the members M of a record in their order, each opened by its
// key (kOpen; after a comma every one when kAfterTag, the record having been
// opened by its tag) and written by write(NameConstant<N>{}), then the
// closing brace.
template <class M, bool kAfterTag = false, class Out, class F>
void append_members(Out& out, F&& write) {
  for_each_member<M>([&](auto n) {
    constexpr Name k = decltype(n)::value;
    out.append(kAfterTag ? kNext<k> : kOpen<M, k>);
    write(n);
  });
  out.push_back('}');
}

}  // namespace ww::crdt::reducer::schema
