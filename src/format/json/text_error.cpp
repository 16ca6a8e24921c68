/*
 * Maps each JSON reader error code to its fixed message, and turns a byte offset into the input
 * into a line and column by counting the newlines before that offset.
 */
#include "format/json/text_error.h"

#include <algorithm>
#include <cstring>

namespace ww::json {

const char* code_message(Code code) {
  switch (code) {
    case Code::EofWhileParsingList: return "EOF while parsing a list";
    case Code::EofWhileParsingObject: return "EOF while parsing an object";
    case Code::EofWhileParsingString: return "EOF while parsing a string";
    case Code::EofWhileParsingValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedSomeIdent: return "expected ident";
    case Code::ExpectedSomeValue: return "expected value";
    case Code::ExpectedDoubleQuote: return "expected `\"`";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::ExpectedNumericKey: return "invalid value: expected key to be a number in quotes";
    case Code::FloatKeyMustBeFinite: return "float key must be finite (got NaN or +/-inf)";
    case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  // Reached only by a value that names none of the enumerators above.
  return "";
}

Position position_of(std::string_view input, std::size_t index) {
  // An offset past the end counts as the end. For example, index 99 in a 10-byte input gives the
  // position of byte 10.
  index = std::min(index, input.size());
  std::size_t start_of_line = 0;
  std::uint64_t line = 1;
  const char* base = input.data();
  for (const char* p = base; p < base + index;) {
    // The search stops before `index`, so a newline at `index` itself does not start a new line.
    // Each newline found moves the line start just past it.
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(base + index - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    start_of_line = static_cast<std::size_t>(p - base);
    ++line;
  }
  // For input "ab\ncd" and index 4, the newline at 2 sets start_of_line to 3 and line to 2, giving
  // column 1.
  return {line, index - start_of_line};
}

}  // namespace ww::json
