#include "diff/patch_text_read.h"

#include <cstddef>

#include "diff/patch_read.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "value/value_text_read.h"

namespace ww {
namespace {

using json::TextDe;

template <Op::Kind K, class VA>
Result<Op> read_op_fields(VA& va) {
  constexpr const patch_read::KindFields& k = patch_read::kKinds[static_cast<std::size_t>(K)];
  static constexpr rec::RecordShape kShape = [] {
    rec::RecordShape s = patch_read::kKinds[static_cast<std::size_t>(K)].shape;
    s.deny_unknown = true;
    return s;
  }();
  patch_read::Slots slots;
  WW_TRY(rec::read_variant_fields(va, kShape, [&](std::size_t i, TextDe& d) -> Status {
    if (k.fields[i] != patch_read::Field::Value) return slots.read(d, k.fields[i]);
    return read_value_text(d.lexer(), slots.value.emplace());
  }));
  return slots.build(K);
}

Result<Op> read_op(TextDe& de) {
  return rec::read_union<Op, kOpKindNames>(de, "Op", [](std::size_t kind, auto& va) -> Result<Op> {
    switch (static_cast<Op::Kind>(kind)) {
      case Op::Kind::Set: return read_op_fields<Op::Kind::Set>(va);
      case Op::Kind::Remove: return read_op_fields<Op::Kind::Remove>(va);
      case Op::Kind::Insert: return read_op_fields<Op::Kind::Insert>(va);
      case Op::Kind::RemoveAt: return read_op_fields<Op::Kind::RemoveAt>(va);
      case Op::Kind::Move: return read_op_fields<Op::Kind::Move>(va);
      case Op::Kind::Reorder: break;
    }
    return read_op_fields<Op::Kind::Reorder>(va);
  });
}

constexpr rec::RecordShape kPatchShape = [] {
  rec::RecordShape s = patch_read::kPatchShape;
  s.deny_unknown = true;
  return s;
}();

// The one-pass read of a whole text, or the general reader's.
template <class Fast, class General>
auto read_whole_text(std::string_view text, bool validate_utf8, Fast fast, General general) {
  {
    TextDe de(text, validate_utf8);
    auto r = fast(de);
    if (r.ok() && de.end().ok()) return r;
  }
  return json::read_whole(text, validate_utf8, general);
}

}  // namespace

Result<std::vector<Op>> read_ops_text(TextDe& de) { return rec::read_list<Op>(de, [](TextDe& e) { return read_op(e); }); }

Result<Patch> read_patch_text(TextDe& de) {
  Patch out;
  WW_TRY(rec::read_fields(de, kPatchShape,
                          rec::fields([&](TextDe& d) { return rec::assign(out.rev, rec::read_u64(d, "u64")); },
                                      [&](TextDe& d) { return rec::assign(out.ops, read_ops_text(d)); })));
  return out;
}

Result<Patch> read_patch_text_whole(std::string_view text, bool validate_utf8) {
  return read_whole_text(text, validate_utf8, read_patch_text, [](TextDe& de) { return read_patch(de); });
}

Result<std::vector<Op>> read_ops_text_whole(std::string_view text, bool validate_utf8) {
  return read_whole_text(text, validate_utf8, read_ops_text, [](TextDe& de) { return read_ops(de); });
}

}  // namespace ww
