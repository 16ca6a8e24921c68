// The JSON text reader's errors: their codes, their exact messages, and the
// position (line and column) that is attached to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ww::json {

enum class Code : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  ExpectedDoubleQuote,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  ExpectedNumericKey,
  FloatKeyMustBeFinite,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

const char* code_message(Code code);

// Line (from 1) and column (bytes of that line before `index`). Computed
// from the byte offset only when an error is made.
struct Position {
  std::uint64_t line;
  std::uint64_t column;
};
Position position_of(std::string_view input, std::size_t index);

}  // namespace ww::json
