// The one-pass reader of patches and operations from JSON text: the record
// readers of patch_read.h with each Value read in one pass
// (value/value_text_read.h) and no member they do not know. On anything
// else (every error included) the text is left to the general reader, which
// words every error: skipping a member in text checks neither nesting depth
// nor string content as reading it would.
#pragma once

#include <string_view>
#include <vector>

#include "diff/patch.h"
#include "format/json/text_de.h"
#include "format/result.h"

namespace ww {

// The patch or the list of operations ahead; an error only means that the
// general reader is to read the text again.
Result<Patch> read_patch_text(json::TextDe& de);
Result<std::vector<Op>> read_ops_text(json::TextDe& de);

// Whole texts (then only whitespace): one pass, else the general reader.
// `validate_utf8`: raw bytes whose strings must hold UTF-8.
Result<Patch> read_patch_text_whole(std::string_view text, bool validate_utf8);
Result<std::vector<Op>> read_ops_text_whole(std::string_view text, bool validate_utf8);

}  // namespace ww
