// Free-form JSON read from text straight into its compact text (what
// CompactJson holds): one flat pass over the lexer's tokens, open arrays
// and objects on a stack of their own, objects put in key order as they
// close. It takes only well-formed JSON, counting nesting against the
// lexer's limit; on anything else it says no, and the caller reads the
// text with the deserializer, which alone words errors.
#pragma once

#include <string>

#include "format/json/lexer.h"

namespace ww::binary {
struct EmitScratch;
}

namespace ww::json {

// The value ahead appended to `text`; false (with the lexer somewhere
// inside the value and its nesting count spent) for anything it does not
// take. `scratch`: kept by a reader that reads many values, or null.
bool read_compact_json(Lexer& lex, std::string& text, binary::EmitScratch* scratch = nullptr);

}  // namespace ww::json
