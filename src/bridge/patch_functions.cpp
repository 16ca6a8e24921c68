// diff / apply: model values and patches in their JSON text forms.
#include <string>
#include <string_view>
#include <utility>

#include "bridge/module_functions.h"
#include "diff/apply.h"
#include "diff/diff.h"
#include "diff/patch_json.h"
#include "format/result.h"
#include "value/value_json.h"

namespace ww::bridge {
namespace {

// The patch {"rev":0,"ops":[...]} that turns `old_json` into `new_json`;
// `old_json` is read (and its error reported) before `new_json`.
ww::Result<std::string> diff_json(std::string_view old_json, std::string_view new_json) {
  WW_TRY_ASSIGN(ww::Value old_value, ww::value_from_json_text(old_json));
  WW_TRY_ASSIGN(ww::Value new_value, ww::value_from_json_text(new_json));
  ww::Patch patch;
  ww::diff::diff_value({}, old_value, new_value, patch.ops);
  return ww::patch_to_json(patch);
}

// The JSON text of the value in `value_json` with the patch in
// `patch_json` applied; the patch's revision is not looked at.
ww::Result<std::string> apply_json(std::string_view value_json, std::string_view patch_json) {
  WW_TRY_ASSIGN(ww::Value value, ww::value_from_json_text(value_json));
  WW_TRY_ASSIGN(ww::Patch patch, ww::patch_from_json_text(patch_json));
  // The patch is dropped afterwards: its values move into the tree.
  WW_TRY(ww::diff::apply_taking(value, patch.ops));
  // The text that came in is the best guess of the size of the text that
  // goes out.
  std::string out;
  out.reserve(value_json.size());
  ww::write_value_json(value, out);
  return out;
}

constexpr FunctionSpec kDiff = make_function(
    "diff", {"old", "new"}, "Diff two JSON-encoded models, returning the JSON-encoded patch.");
constexpr FunctionSpec kApply = make_function(
    "apply", {"value", "patch"}, "Apply a JSON-encoded patch to a JSON-encoded model, returning the JSON-encoded result.");

}  // namespace

constinit const FunctionEntry kDiffEntry = implemented<kDiff, &diff_json>();
constinit const FunctionEntry kApplyEntry = implemented<kApply, &apply_json>();

}  // namespace ww::bridge
