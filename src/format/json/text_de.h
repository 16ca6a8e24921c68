// The JSON text deserializer (see format/record/visitor.h): the entry points
// and access objects of the record model over the lexer (lexer.h), which
// holds the cursor and reads every token.
//
// Positions: an error raised while a scalar is read is placed just after the
// scalar; an error that rises out of an object or array without a position
// is placed after the reader has tried to close that object or array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/json/lexer.h"
#include "format/json/number.h"
#include "format/json/text_error.h"
#include "format/record/unit_variant.h"
#include "format/record/visitor.h"
#include "format/result.h"

namespace ww::json {

// Calls the visitor method for the kind of number found.
template <class V>
Result<rec::OutOf<V>> visit_number(const Number& n, V& v) {
  rec::Ctx c{rec::Family::Json};
  switch (n.kind) {
    case Number::Kind::U64: return v.visit_u64(c, n.u);
    case Number::Kind::I64: return v.visit_i64(c, n.i);
    case Number::Kind::F64: break;
  }
  return v.visit_f64(c, n.f);
}

class TextDe;

// Map keys: always JSON strings; numeric targets read the number inside the
// quotes.
class KeyDe {
 public:
  static constexpr rec::Family family = rec::Family::Json;
  explicit KeyDe(TextDe& de) : de_(&de) {}

  template <class V> Result<rec::OutOf<V>> any(V&& v);
  template <class V> Result<rec::OutOf<V>> str(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> identifier(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> boolean(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> bytes(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> unit(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> seq(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> map(V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> struct_(std::string_view, rec::Names, V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> enum_(std::string_view, rec::Names, V&& v) { return any(v); }
  template <class V> Result<rec::OutOf<V>> option(V&& v) { return v.visit_some(rec::Ctx{family}, *this); }
  template <class V> Result<rec::OutOf<V>> u64(V&& v) { return numeric(v); }
  template <class V> Result<rec::OutOf<V>> i64(V&& v) { return numeric(v); }
  template <class V> Result<rec::OutOf<V>> f64(V&& v) { return numeric(v); }
  Status ignored_any();

 private:
  template <class V> Result<rec::OutOf<V>> numeric(V& v);
  TextDe* de_;
};

class TextSeq;
class TextMap;
class TextVariant;

class TextDe {
 public:
  static constexpr rec::Family family = rec::Family::Json;

  // `validate_utf8`: the input is raw bytes whose strings must hold UTF-8.
  TextDe(std::string_view input, bool validate_utf8) : lex_(input, validate_utf8) {}

  // ---- entry points ----
  template <class V> Result<rec::OutOf<V>> any(V&& v);
  template <class V> Result<rec::OutOf<V>> boolean(V&& v);
  template <class V> Result<rec::OutOf<V>> u64(V&& v) { return number(v); }
  template <class V> Result<rec::OutOf<V>> i64(V&& v) { return number(v); }
  template <class V> Result<rec::OutOf<V>> f64(V&& v) { return number(v); }
  template <class V> Result<rec::OutOf<V>> str(V&& v);
  template <class V> Result<rec::OutOf<V>> bytes(V&& v) { return str(v); }
  template <class V> Result<rec::OutOf<V>> identifier(V&& v) { return str(v); }
  template <class V> Result<rec::OutOf<V>> unit(V&& v);
  template <class V> Result<rec::OutOf<V>> option(V&& v);
  template <class V> Result<rec::OutOf<V>> seq(V&& v);
  template <class V> Result<rec::OutOf<V>> map(V&& v);
  template <class V> Result<rec::OutOf<V>> struct_(std::string_view name, rec::Names fields, V&& v);
  template <class V> Result<rec::OutOf<V>> enum_(std::string_view name, rec::Names variants, V&& v);
  Status ignored_any() { return lex_.skip_value(); }

  // After a whole document: only whitespace may follow.
  Status end() { return lex_.end(); }

  // The lexer under this deserializer, for a reader that takes the value
  // ahead straight from the text (and for the access objects).
  Lexer& lexer() { return lex_; }

  // Reads every double as the correctly rounded value of its digits rather
  // than by the reader's scaling: for text this system wrote itself, whose
  // shortest round-trip digits then give back the very double written.
  void read_doubles_exactly() { exact_doubles_ = true; }

 private:
  friend class KeyDe;
  template <class V> Result<rec::OutOf<V>> number(V& v);
  // The number ahead, exact when asked for (read_doubles_exactly).
  [[gnu::always_inline]] Result<Number> take_number() {
    if (!exact_doubles_) [[likely]] return read_number(lex_);
    return read_number_exactly(lex_);
  }
  // The array or object ahead (its opening bracket next) handed to the
  // visitor through Access, then closed.
  template <class Access, class V> Result<rec::OutOf<V>> bracketed(V& v);
  // The scalar ahead read to name what was found instead of `expected`.
  Error peek_invalid_type(const std::string& expected);

  Lexer lex_;
  bool exact_doubles_ = false;
};

// ---- access objects --------------------------------------------------------

class TextSeq {
 public:
  explicit TextSeq(TextDe& de) : de_(&de) {}
  std::size_t size_hint() const { return 0; }
  // Always inlined: a list's loop then steps through its elements without
  // a call for each.
  template <class F>
  [[gnu::always_inline]] Result<bool> next(F&& f) {
    Lexer& lex = de_->lexer();
    int c = lex.skip_whitespace();
    if (c == ']') return false;
    if (c == ',' && !first_) {
      lex.eat_char();
      c = lex.skip_whitespace();
    } else if (c >= 0) {
      if (!first_) return lex.peek_error(Code::ExpectedListCommaOrEnd);
      first_ = false;
    } else {
      return lex.peek_error(Code::EofWhileParsingList);
    }
    if (c == ']') return lex.peek_error(Code::TrailingComma);
    if (c < 0) return lex.peek_error(Code::EofWhileParsingValue);
    WW_TRY(f(*de_));
    return true;
  }
  // After the visitor: the closing bracket, or the error of what stands
  // there instead.
  static Status close(Lexer& lex);
  template <class V>
  static Result<rec::OutOf<V>> visit(V& v, TextSeq& s) { return v.visit_seq(rec::Ctx{TextDe::family}, s); }

 private:
  TextDe* de_;
  bool first_ = true;
};

class TextMap {
 public:
  explicit TextMap(TextDe& de) : de_(&de) {}
  std::size_t size_hint() const { return 0; }
  template <class F>
  Result<bool> next_key(F&& f) {
    Lexer& lex = de_->lexer();
    int c = lex.skip_whitespace();
    if (c == '}') return false;
    if (c == ',' && !first_) {
      lex.eat_char();
      c = lex.skip_whitespace();
    } else if (c >= 0) {
      if (!first_) return lex.peek_error(Code::ExpectedObjectCommaOrEnd);
      first_ = false;
    } else {
      return lex.peek_error(Code::EofWhileParsingObject);
    }
    if (c == '"') {
      KeyDe key(*de_);
      WW_TRY(f(key));
      return true;
    }
    if (c == '}') return lex.peek_error(Code::TrailingComma);
    if (c < 0) return lex.peek_error(Code::EofWhileParsingValue);
    return lex.peek_error(Code::KeyMustBeAString);
  }
  template <class F>
  Status next_value(F&& f) {
    WW_TRY(de_->lexer().expect_colon());
    return f(*de_);
  }
  static Status close(Lexer& lex);
  template <class V>
  static Result<rec::OutOf<V>> visit(V& v, TextMap& m) { return v.visit_map(rec::Ctx{TextDe::family}, m); }

 private:
  TextDe* de_;
  bool first_ = true;
};

// {"Name": payload}: the opening brace has been consumed.
class TextVariant {
 public:
  explicit TextVariant(TextDe& de) : de_(&de) {}
  template <class F>
  Result<TextVariant> variant(F&& f) {
    Lexer& lex = de_->lexer();
    int c = lex.skip_whitespace();
    if (c == '"') {
      // The name is a scalar: its errors are placed right after it.
      KeyDe key(*de_);
      auto r = f(key);
      if (!r) return lex.fix(r.take_error());
    } else if (c == '}') {
      return lex.peek_error(Code::ExpectedSomeValue);
    } else if (c < 0) {
      return lex.peek_error(Code::EofWhileParsingObject);
    } else {
      return lex.peek_error(Code::KeyMustBeAString);
    }
    WW_TRY(lex.expect_colon());
    return *this;
  }
  Status unit_variant() { return rec::read_unit(*de_); }
  template <class F>
  Status newtype(F&& f) { return f(*de_); }
  template <class V>
  Result<rec::OutOf<V>> tuple_variant(std::size_t, V&& v) { return de_->seq(v); }
  template <class V>
  Result<rec::OutOf<V>> struct_variant(rec::Names fields, V&& v) { return de_->struct_("", fields, v); }

 private:
  TextDe* de_;
};

// "Name" alone: a kind without payload.
using TextUnitVariant = rec::UnitVariantAccess<TextDe>;

// ---- TextDe entry points ----------------------------------------------------

template <class Access, class V>
Result<rec::OutOf<V>> TextDe::bracketed(V& v) {
  WW_TRY(lex_.enter());
  lex_.eat_char();
  Access access(*this);
  auto r = Access::visit(v, access);
  lex_.leave();
  Status closed = Access::close(lex_);
  if (!r.ok()) return lex_.fix(r.take_error());
  if (!closed.ok()) return closed.take_error();
  return r;
}

template <class V>
Result<rec::OutOf<V>> TextDe::any(V&& v) {
  using T = rec::OutOf<V>;
  rec::Ctx c{family};
  int peek = lex_.skip_whitespace();
  Result<T> r = Error();
  switch (peek) {
    case -1: return lex_.peek_error(Code::EofWhileParsingValue);
    case 'n':
      lex_.eat_char();
      WW_TRY(lex_.expect_ident("ull"));
      r = v.visit_unit(c);
      break;
    case 't':
      lex_.eat_char();
      WW_TRY(lex_.expect_ident("rue"));
      r = v.visit_bool(c, true);
      break;
    case 'f':
      lex_.eat_char();
      WW_TRY(lex_.expect_ident("alse"));
      r = v.visit_bool(c, false);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      WW_TRY_ASSIGN(Number n, take_number());
      r = visit_number(n, v);
      break;
    }
    case '"': {
      lex_.eat_char();
      WW_TRY_ASSIGN(std::string_view s, lex_.read_str());
      r = v.visit_str(c, s);
      break;
    }
    // A container's errors are placed by bracketed().
    case '[': return bracketed<TextSeq>(v);
    case '{': return bracketed<TextMap>(v);
    default: return lex_.peek_error(Code::ExpectedSomeValue);
  }
  if (!r.ok()) return lex_.fix(r.take_error());
  return r;
}

template <class V>
Result<rec::OutOf<V>> TextDe::boolean(V&& v) {
  rec::Ctx c{family};
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  Result<rec::OutOf<V>> r = Error();
  if (peek == 't') {
    lex_.eat_char();
    WW_TRY(lex_.expect_ident("rue"));
    r = v.visit_bool(c, true);
  } else if (peek == 'f') {
    lex_.eat_char();
    WW_TRY(lex_.expect_ident("alse"));
    r = v.visit_bool(c, false);
  } else {
    return peek_invalid_type(v.expecting());
  }
  if (!r.ok()) return lex_.fix(r.take_error());
  return r;
}

template <class V>
Result<rec::OutOf<V>> TextDe::number(V& v) {
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  if (peek != '-' && (peek < '0' || peek > '9')) return peek_invalid_type(v.expecting());
  WW_TRY_ASSIGN(Number n, take_number());
  auto r = visit_number(n, v);
  if (!r.ok()) return lex_.fix(r.take_error());
  return r;
}

template <class V>
Result<rec::OutOf<V>> TextDe::str(V&& v) {
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  if (peek != '"') return peek_invalid_type(v.expecting());
  lex_.eat_char();
  WW_TRY_ASSIGN(std::string_view s, lex_.read_str());
  auto r = v.visit_str(rec::Ctx{family}, s);
  if (!r.ok()) return lex_.fix(r.take_error());
  return r;
}

template <class V>
Result<rec::OutOf<V>> TextDe::unit(V&& v) {
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  if (peek != 'n') return peek_invalid_type(v.expecting());
  lex_.eat_char();
  WW_TRY(lex_.expect_ident("ull"));
  auto r = v.visit_unit(rec::Ctx{family});
  if (!r.ok()) return lex_.fix(r.take_error());
  return r;
}

template <class V>
Result<rec::OutOf<V>> TextDe::option(V&& v) {
  if (lex_.skip_whitespace() == 'n') {
    lex_.eat_char();
    WW_TRY(lex_.expect_ident("ull"));
    return v.visit_none(rec::Ctx{family});
  }
  return v.visit_some(rec::Ctx{family}, *this);
}

template <class V>
Result<rec::OutOf<V>> TextDe::seq(V&& v) {
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  if (peek != '[') return peek_invalid_type(v.expecting());
  return bracketed<TextSeq>(v);
}

template <class V>
Result<rec::OutOf<V>> TextDe::map(V&& v) {
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  if (peek != '{') return peek_invalid_type(v.expecting());
  return bracketed<TextMap>(v);
}

template <class V>
Result<rec::OutOf<V>> TextDe::struct_(std::string_view, rec::Names, V&& v) {
  int peek = lex_.skip_whitespace();
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  if (peek == '[') return bracketed<TextSeq>(v);
  if (peek == '{') return bracketed<TextMap>(v);
  return peek_invalid_type(v.expecting());
}

template <class V>
Result<rec::OutOf<V>> TextDe::enum_(std::string_view, rec::Names, V&& v) {
  int peek = lex_.skip_whitespace();
  if (peek == '{') {
    WW_TRY(lex_.enter());
    lex_.eat_char();
    TextVariant access(*this);
    auto r = v.visit_enum(rec::Ctx{family}, access);
    lex_.leave();
    if (!r.ok()) return r;
    int c = lex_.skip_whitespace();
    if (c == '}') {
      lex_.eat_char();
      return r;
    }
    if (c >= 0) return lex_.error(Code::ExpectedSomeValue);
    return lex_.error(Code::EofWhileParsingObject);
  }
  if (peek == '"') {
    TextUnitVariant access(*this);
    return v.visit_enum(rec::Ctx{family}, access);
  }
  if (peek < 0) return lex_.peek_error(Code::EofWhileParsingValue);
  return lex_.peek_error(Code::ExpectedSomeValue);
}

// ---- KeyDe ----------------------------------------------------------------

template <class V>
Result<rec::OutOf<V>> KeyDe::any(V&& v) {
  Lexer& lex = de_->lexer();
  lex.eat_char();
  WW_TRY_ASSIGN(std::string_view s, lex.read_str());
  return v.visit_str(rec::Ctx{family}, s);
}

template <class V>
Result<rec::OutOf<V>> KeyDe::numeric(V& v) {
  Lexer& lex = de_->lexer();
  lex.eat_char();
  int c = lex.peek();
  if (!((c >= '0' && c <= '9') || c == '-')) return lex.error(Code::ExpectedNumericKey);
  WW_TRY_ASSIGN(auto value, de_->u64(v));
  if (lex.peek() != '"') return lex.peek_error(Code::ExpectedDoubleQuote);
  lex.eat_char();
  return value;
}

inline Status KeyDe::ignored_any() {
  Lexer& lex = de_->lexer();
  lex.eat_char();
  WW_TRY(lex.read_str());
  return {};
}

// Reads one whole document of T from text: `read(de)` then only whitespace.
template <class F>
auto read_whole(std::string_view input, bool validate_utf8, F&& read) -> decltype(read(std::declval<TextDe&>())) {
  TextDe de(input, validate_utf8);
  auto r = read(de);
  if (!r.ok()) return r;
  Status tail = de.end();
  if (!tail.ok()) return tail.take_error();
  return r;
}

}  // namespace ww::json
