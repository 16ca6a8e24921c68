// The one-pass reader of a Value from JSON text, the fast mode of the
// Value reader (value_read.h) over text: it reads the tagged form straight
// from the lexer into the value's place, and takes only what it can tell
// the general reader would read alike. On anything else (every error
// included) it stops, and the caller reads the text again with the general
// reader, which words every error and places it.
#pragma once

#include <string_view>

#include "format/json/lexer.h"
#include "format/result.h"
#include "value/value.h"
#include "value/value_read.h"

namespace ww {

// Reads the Value ahead into `out` (Null on entry); false when the text is
// left to the general reader, `lex` then being of no further use.
bool read_value_text(json::Lexer& lex, Value& out, value_read::Scratch& scratch);
// The same for the one-pass readers of records that hold values: an error
// (its text never shown) when the value is left to the general reader.
Status read_value_text(json::Lexer& lex, Value& out);

// A whole text (the value, then only whitespace) read by read_value_text,
// and by the general reader when that stops. `validate_utf8`: raw bytes
// whose strings must hold UTF-8.
Result<Value> read_value_text_whole(std::string_view text, bool validate_utf8);

}  // namespace ww
