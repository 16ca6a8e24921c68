/*
 * Reads patches and operation lists from JSON text in one strict pass, and falls back to the
 * general reader when that pass fails. The one pass reuses patch_read's record readers with
 * OnePassFields, which refuses unknown members and reads each Value straight from the lexer.
 * read_whole_text tries this pass and checks that only whitespace follows; otherwise it reads the
 * whole text again with json::read_whole.
 */
#include "diff/patch_text_read.h"

#include <cstddef>

#include "diff/patch_read.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "value/value_text_read.h"

namespace ww {
namespace {

using json::TextDe;

// The fields of an operation with no member they do not know, each Value
// read in one pass.
struct OnePassFields {
  static constexpr bool kDenyUnknown = true;
  // emplace puts an empty Value in the slot, and the text reader fills it in place.
  static Status read_value(TextDe& d, patch_read::Slots& slots) { return read_value_text(d.lexer(), slots.value.emplace()); }
};

Result<Op> read_op(TextDe& de) { return patch_read::read_op_as<OnePassFields>(de); }

// The patch record refuses unknown members in this pass too, so any such member sends the text to
// the general reader.
constexpr rec::RecordShape kPatchShape = [] {
  rec::RecordShape s = patch_read::kPatchShape;
  s.deny_unknown = true;
  return s;
}();

// The one-pass read of a whole text, or the general reader's.
template <class Fast, class General>
auto read_whole_text(std::string_view text, bool validate_utf8, Fast fast, General general) {
  {
    // The braces end this deserializer before the text is read anew.
    TextDe de(text, validate_utf8);
    auto r = fast(de);
    // A patch holding an unknown member fails here and is then read by the general reader, which
    // skips that member; trailing non-whitespace also falls through, and the general reader
    // reports the error.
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
