/*
 * The out-of-line parts of the JSON text deserializer: the closers that check what stands where an
 * array or object must end, and the reading of a mismatched scalar so a type error can name what
 * was found.
 */
#include "format/json/text_de.h"

namespace ww::json {
namespace {

rec::Unexpected unexpected_of(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return rec::Unexpected::unsigned_(n.u);
    case Number::Kind::I64: return rec::Unexpected::signed_(n.i);
    case Number::Kind::F64: break;
  }
  return rec::Unexpected::floating(n.f);
}

}  // namespace

// Runs after the visitor has stopped taking elements. A comma before ']' is a trailing comma; any
// other byte, including elements the visitor left unread, is TrailingCharacters.
Status TextSeq::close(Lexer& lex) {
  int c = lex.skip_whitespace();
  if (c == ']') {
    lex.eat_char();
    return {};
  }
  if (c == ',') {
    lex.eat_char();
    if (lex.skip_whitespace() == ']') return lex.peek_error(Code::TrailingComma);
    return lex.peek_error(Code::TrailingCharacters);
  }
  if (c >= 0) return lex.peek_error(Code::TrailingCharacters);
  return lex.peek_error(Code::EofWhileParsingList);
}

// Unlike TextSeq::close, any comma here is TrailingComma, placed at the comma itself.
Status TextMap::close(Lexer& lex) {
  int c = lex.skip_whitespace();
  if (c == '}') {
    lex.eat_char();
    return {};
  }
  if (c == ',') return lex.peek_error(Code::TrailingComma);
  if (c >= 0) return lex.peek_error(Code::TrailingCharacters);
  return lex.peek_error(Code::EofWhileParsingObject);
}

// Consumes the scalar ahead so the type error names it and is placed after it. A failure while
// reading it, such as a bad literal or string, is returned instead. Brackets are not consumed, and
// numbers are read byte by byte even after read_doubles_exactly.
Error TextDe::peek_invalid_type(const std::string& expected) {
  rec::Unexpected found = rec::Unexpected::of(rec::Unexpected::Kind::Unit);
  auto ident = [&](const char* rest) -> Status {
    lex_.eat_char();
    return lex_.expect_ident(rest);
  };
  switch (lex_.peek()) {
    case 'n': {
      Status s = ident("ull");
      if (!s.ok()) return s.take_error();
      break;
    }
    case 't': {
      Status s = ident("rue");
      if (!s.ok()) return s.take_error();
      found = rec::Unexpected::boolean(true);
      break;
    }
    case 'f': {
      Status s = ident("alse");
      if (!s.ok()) return s.take_error();
      found = rec::Unexpected::boolean(false);
      break;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const bool positive = lex_.peek() != '-';
      if (!positive) lex_.eat_char();
      auto n = read_integer(lex_, positive);
      if (!n.ok()) return n.take_error();
      found = unexpected_of(*n);
      break;
    }
    case '"': {
      lex_.eat_char();
      auto s = lex_.read_str();
      if (!s.ok()) return s.take_error();
      found = rec::Unexpected::str(*s);
      break;
    }
    case '[': found = rec::Unexpected::of(rec::Unexpected::Kind::Seq); break;
    case '{': found = rec::Unexpected::of(rec::Unexpected::Kind::Map); break;
    default: return lex_.peek_error(Code::ExpectedSomeValue);
  }
  return lex_.fix(rec::invalid_type(rec::Family::Json, found, expected));
}

}  // namespace ww::json
