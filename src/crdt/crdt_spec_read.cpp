// Reading a specification. The specification object and "version" are read
// straight from the text; the root policy is read in two steps
// (format/json/tagged.h), so its nested policies are built from the buffered
// root value, depth first in text order, and their faults are reported after
// the root value has been read whole.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "crdt/crdt_spec.h"
#include "format/json/tagged.h"
#include "format/json/text_de.h"
#include "format/record/fields.h"
#include "format/record/keyed.h"
#include "format/record/list.h"
#include "format/record/tagged_union.h"
#include "format/record/visitor.h"

namespace ww::crdt {
namespace {

// Index 0 means list and index 1 means string, as read_materialization maps them.
constexpr std::array<std::string_view, 2> kMaterializations = {"list", "string"};

constexpr std::array<std::string_view, 2> kMapFields = {"fields", "values"};
constexpr std::array<std::string_view, 2> kSetFields = {"keys", "element"};
constexpr std::array<std::string_view, 2> kSequenceFields = {"materialization", "element"};
constexpr std::array<std::string_view, 2> kSpecFields = {"version", "root"};

// Every member of a policy may be left out; unknown members are refused.
constexpr rec::RecordShape kRegisterShape{.expecting = "struct variant CrdtPolicy::Register", .deny_unknown = true};
// Both bits of `defaulted` are set, so either member may be absent and keeps its
// default-constructed value.
constexpr rec::RecordShape kMapShape{
    .fields = kMapFields, .expecting = "struct variant CrdtPolicy::Map", .defaulted = 0b11, .deny_unknown = true};
constexpr rec::RecordShape kSetShape{
    .fields = kSetFields, .expecting = "struct variant CrdtPolicy::Set", .defaulted = 0b11, .deny_unknown = true};
constexpr rec::RecordShape kSequenceShape{.fields = kSequenceFields,
                                          .expecting = "struct variant CrdtPolicy::Sequence",
                                          .defaulted = 0b11,
                                          .deny_unknown = true};
// "root" (bit 1) must be present; "version" (bit 0) may be absent, in which case it keeps
// CrdtSpec's default of 1.
constexpr rec::RecordShape kSpecShape{.fields = kSpecFields,
                                      .expecting = "struct CrdtSpec",
                                      .required = rec::field_bit(1),
                                      .defaulted = rec::field_bit(0),
                                      .deny_unknown = true};

// Declared ahead because the policy readers call it recursively for nested policies.
template <class D>
Result<CrdtPolicy> read_policy(D& de);

// Wraps the function template in an object, so read_keyed can call it for whichever reader type it
// holds.
struct ReadPolicy {
  template <class D>
  Result<CrdtPolicy> operator()(D& de) const { return read_policy(de); }
};

// "fields": name -> policy; a repeated name keeps its last policy.
template <class D>
Result<std::map<std::string, CrdtPolicy, std::less<>>> read_policy_fields(D& de) {
  // For example {"a":{"kind":"register"}} reads to one field named "a" holding a register policy.
  return rec::read_keyed<std::map<std::string, CrdtPolicy, std::less<>>>(de, ReadPolicy{});
}

template <class D>
Result<std::vector<IdentityPath>> read_identity_paths(D& de) {
  // A list of paths, each a list of strings, such as [["id"],["meta","key"]].
  return rec::read_list<IdentityPath>(de, [](auto& path) {
    return rec::read_list<std::string>(path, [](auto& segment) { return rec::read_string(segment); });
  });
}

// "list" or "string", or an object of one member with a unit value.
template <class D>
Result<SequenceMaterialization> read_materialization(D& de) {
  return rec::read_union<SequenceMaterialization, kMaterializations>(
      de, "SequenceMaterialization",
      [](std::size_t kind, auto& va) -> Result<SequenceMaterialization> {
        // Only a unit value is accepted for either variant.
        WW_TRY(va.unit_variant());
        return kind == 0 ? SequenceMaterialization::List : SequenceMaterialization::String;
      });
}

template <class D>
Result<CrdtPolicy> read_policy(D& de) {
  WW_TRY_ASSIGN(json::TaggedContent content, json::read_tagged(de, "kind", "internally tagged enum CrdtPolicy",
                                                               rec::variant_names(kPolicyKindNames)));
  // The tag indexes follow kPolicyKindNames, which is in Kind order; Sequence breaks out of the
  // switch to the code below it.
  switch (static_cast<CrdtPolicy::Kind>(content.tag)) {
    case CrdtPolicy::Kind::Register: {
      // A register has no members, but its fields are still read so that an unknown member is
      // refused.
      WW_TRY(content.read_fields(kRegisterShape, [](std::size_t, auto&) -> Status { return {}; }));
      return CrdtPolicy(RegisterPolicy{});
    }
    case CrdtPolicy::Kind::Map: {
      MapPolicy p;
      // rec::fields pairs the lambdas by position with kMapFields: "fields" first, then "values".
      WW_TRY(content.read_fields(kMapShape,
                                 rec::fields([&](auto& d) { return rec::assign(p.fields, read_policy_fields(d)); },
                                             [&](auto& d) { return rec::assign(*p.values, read_policy(d)); })));
      return CrdtPolicy(std::move(p));
    }
    case CrdtPolicy::Kind::Set: {
      SetPolicy p;
      WW_TRY(content.read_fields(kSetShape,
                                 rec::fields([&](auto& d) { return rec::assign(p.keys, read_identity_paths(d)); },
                                             [&](auto& d) { return rec::assign(*p.element, read_policy(d)); })));
      return CrdtPolicy(std::move(p));
    }
    case CrdtPolicy::Kind::Sequence: break;
  }
  SequencePolicy p;
  WW_TRY(content.read_fields(
      kSequenceShape, rec::fields([&](auto& d) { return rec::assign(p.materialization, read_materialization(d)); },
                                  [&](auto& d) { return rec::assign(*p.element, read_policy(d)); })));
  return CrdtPolicy(std::move(p));
}

}  // namespace

Result<CrdtSpec> CrdtSpec::from_json(std::string_view text) {
  CrdtSpec spec;
  auto read = rec::fields([&](auto& de) { return rec::assign(spec.version, rec::read_u32(de)); },
                          [&](auto& de) { return rec::assign(spec.root, read_policy(de)); });
  // Only the text is read here; the version check, validation and normalising follow, in that
  // order.
  WW_TRY(json::read_whole(text, false, [&](json::TextDe& de) { return rec::read_fields(de, kSpecShape, read); }));
  // A version other than 1 is refused before the tree is validated.
  WW_TRY(check_spec_version(spec.version));
  WW_TRY(validate_policy(spec.root, "root"));
  // Sorting the identity paths makes specs that differ only in their order compare equal.
  normalize_policy(spec.root);
  return spec;
}

}  // namespace ww::crdt
