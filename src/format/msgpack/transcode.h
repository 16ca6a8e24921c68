// The generic conversions in one pass, without building a JsonValue: the
// same bytes and the same errors as reading into a JsonValue and writing it
// out (write_json_value after parse_json_text; to_json_text after
// read_json_value), with objects put in key order as they close.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "format/result.h"

namespace ww::binary {
struct EmitScratch;
}

namespace ww::msgpack {

// A whole JSON text (only whitespace after the document) to MessagePack.
Result<std::string> from_json_text(std::string_view text);

// One MessagePack item from the start of `bytes` to compact JSON text.
Result<std::string> to_json_text(std::string_view bytes);

// The MessagePack item at the start of `bytes` appended to `text` as compact
// JSON text (what CompactJson holds), in one flat pass with at most
// `max_depth` arrays and maps open at once, room for `expected` bytes of
// text made to start; the number of bytes it took.
// Nothing is appended, and nullopt returned, for an item that pass does not
// take: an error of any kind, or a form it leaves to the general reader
// (which alone words errors). `scratch`: kept by a reader that makes many
// passes, or null.
std::optional<std::size_t> item_to_compact_json(std::string_view bytes, std::size_t expected, std::size_t max_depth,
                                                std::string& text, binary::EmitScratch* scratch = nullptr);

}  // namespace ww::msgpack
