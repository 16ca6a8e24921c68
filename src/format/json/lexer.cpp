#include "format/json/lexer.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "format/json/number.h"

namespace ww::json {
namespace {

// Hexadecimal digits' values; 0x10 marks every other byte.
constexpr struct HexTable {
  unsigned char v[256];
  constexpr HexTable() : v() {
    for (int c = 0; c < 256; ++c) {
      v[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
             : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
             : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                                    : 0x10;
    }
  }
} kHex;

// What a one-letter escape stands for; 0 for letters that are no escape.
constexpr struct UnescapeTable {
  char v[256];
  constexpr UnescapeTable() : v() {
    v[static_cast<unsigned char>('"')] = '"';
    v[static_cast<unsigned char>('\\')] = '\\';
    v[static_cast<unsigned char>('/')] = '/';
    v[static_cast<unsigned char>('b')] = '\b';
    v[static_cast<unsigned char>('f')] = '\f';
    v[static_cast<unsigned char>('n')] = '\n';
    v[static_cast<unsigned char>('r')] = '\r';
    v[static_cast<unsigned char>('t')] = '\t';
  }
} kUnescaped;

}  // namespace

// ---- errors -------------------------------------------------------------------

Position Lexer::position(std::size_t index) const {
  index = std::min(index, len_);
  if (index < lines_.index) lines_ = LineCount{};
  const char* base = reinterpret_cast<const char*>(p_);
  for (const char* p = base + lines_.index; p < base + index;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(base + index - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    lines_.line_start = static_cast<std::size_t>(p - base);
    ++lines_.line;
  }
  lines_.index = index;
  return {lines_.line, index - lines_.line_start};
}

Error Lexer::error(Code code) const {
  Position pos = position(index_);
  return Error::at(code_message(code), pos.line, pos.column);
}

Error Lexer::peek_error(Code code) const {
  Position pos = position(std::min(len_, index_ + 1));
  return Error::at(code_message(code), pos.line, pos.column);
}

Error Lexer::fix(Error e) const {
  if (!e.has_position()) {
    Position pos = position(index_);
    e.fix_position(pos.line, pos.column);
  }
  return e;
}

// ---- whitespace, literals, punctuation -----------------------------------------

int Lexer::skip_whitespace_run() {
  unsigned char c = p_[index_];
  if (!scan::is_json_space(c)) return c;
  ++index_;
  // Whitespace runs are mostly spaces (": ", indentation after a line
  // feed): eight at a time, a word of spaces XORed with spaces being zero
  // up to the first other byte.
  while (len_ - index_ >= 8) {
    const std::uint64_t x = scan::swar::load8(p_ + index_) ^ (scan::swar::kOnes * ' ');
    if (x == 0) {
      index_ += 8;
      continue;
    }
    index_ += static_cast<std::size_t>(std::countr_zero(x)) >> 3;
    c = p_[index_];
    if (!scan::is_json_space(c)) return c;
    ++index_;
  }
  for (; index_ < len_; ++index_) {
    c = p_[index_];
    if (!scan::is_json_space(c)) return c;
  }
  return -1;
}

Status Lexer::end() {
  if (skip_whitespace() >= 0) return peek_error(Code::TrailingCharacters);
  return {};
}

Status Lexer::ident_error(const char* rest) {
  for (const char* e = rest; *e; ++e) {
    if (index_ >= len_) return error(Code::EofWhileParsingValue);
    unsigned char c = p_[index_++];
    if (c != static_cast<unsigned char>(*e)) return error(Code::ExpectedSomeIdent);
  }
  return {};
}

Error Lexer::colon_error(int c) const {
  if (c >= 0) return peek_error(Code::ExpectedColon);
  return peek_error(Code::EofWhileParsingObject);
}

// ---- strings --------------------------------------------------------------------

void Lexer::skip_string_content(bool* bad_utf8) {
  if (bad_utf8 == nullptr || *bad_utf8) {
    index_ += scan::find_string_stop(p_ + index_, len_ - index_);
    return;
  }
  for (;;) {
    index_ += scan::find_string_stop_or_non_ascii(p_ + index_, len_ - index_);
    // A run of multi-byte characters, checked one by one. A sequence cut
    // short by a quote, backslash or control character is ill-formed, and
    // so is the string whatever an escape adds after it: escapes produce
    // whole characters, which never continue a sequence.
    // Single ASCII bytes between them (a space between words) are taken
    // here too; two in a row send the scan back to blocks.
    for (;;) {
      if (index_ == len_) return;
      const unsigned char c = p_[index_];
      if (c >= 0x80) {
        const std::size_t width = scan::utf8_sequence_length(p_ + index_, len_ - index_);
        if (width == 0) {
          *bad_utf8 = true;
          ++index_;
          index_ += scan::find_string_stop(p_ + index_, len_ - index_);
          return;
        }
        index_ += width;
        continue;
      }
      if (scan::kStringStop.hit[c]) return;
      ++index_;
      if (index_ < len_ && p_[index_] < 0x80 && !scan::kStringStop.hit[p_[index_]]) break;
    }
  }
}

// The escapes that need no check beyond their own bytes: a one-letter
// escape, or \u and four hex digits outside the surrogates. Anything else
// (also every error) is left to read_escape, with nothing consumed.
inline bool Lexer::unescape_common() {
  if (index_ >= len_) return false;
  const unsigned char letter = p_[index_];
  if (letter != 'u') {
    const char c = kUnescaped.v[letter];
    if (c == 0) return false;
    scratch_.push_back(c);
    ++index_;
    return true;
  }
  if (len_ - index_ < 5) return false;
  const unsigned char* h = p_ + index_ + 1;
  const unsigned a = kHex.v[h[0]], b = kHex.v[h[1]], c = kHex.v[h[2]], d = kHex.v[h[3]];
  if ((a | b | c | d) & 0x10) return false;
  const std::uint32_t cp = (a << 12) | (b << 8) | (c << 4) | d;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  push_codepoint(cp);
  index_ += 5;
  return true;
}

Result<std::string_view> Lexer::read_str_run() {
  // Most strings hold no escape and end in a quote: a view of the input.
  const std::size_t start = index_;
  bool bad_utf8 = false;
  skip_string_content(validate_ ? &bad_utf8 : nullptr);
  if (index_ < len_ && p_[index_] == '"' && !bad_utf8) {
    ++index_;
    return std::string_view(reinterpret_cast<const char*>(p_ + start), index_ - 1 - start);
  }
  return read_str_rest(start, bad_utf8);
}

Result<std::string_view> Lexer::read_str_rest(std::size_t start, bool bad_utf8) {
  // Ill-formed UTF-8 is reported only once the closing quote has been read,
  // after any other error of the string.
  bool copied = false;
  scratch_.clear();
  for (;;) {
    if (index_ == len_) return error(Code::EofWhileParsingString);
    unsigned char c = p_[index_];
    if (c == '"') {
      std::string_view s;
      if (!copied) {
        s = std::string_view(reinterpret_cast<const char*>(p_ + start), index_ - start);
      } else {
        scratch_.append(reinterpret_cast<const char*>(p_ + start), index_ - start);
        s = scratch_;
      }
      ++index_;
      if (bad_utf8) return error(Code::InvalidUnicodeCodePoint);
      return s;
    }
    if (c == '\\') {
      scratch_.append(reinterpret_cast<const char*>(p_ + start), index_ - start);
      copied = true;
      ++index_;
      if (!unescape_common()) WW_TRY(read_escape());
      start = index_;
      skip_string_content(validate_ ? &bad_utf8 : nullptr);
      continue;
    }
    ++index_;
    return error(Code::ControlCharacterWhileParsingString);
  }
}

Status Lexer::read_escape() {
  if (index_ >= len_) return error(Code::EofWhileParsingString);
  unsigned char ch = p_[index_++];
  if (ch == 'u') return read_unicode_escape();
  const char c = kUnescaped.v[ch];
  if (c == 0) return error(Code::InvalidEscape);
  scratch_.push_back(c);
  return {};
}

Result<std::uint16_t> Lexer::decode_hex_escape() {
  if (len_ - index_ < 4) {
    index_ = len_;
    return error(Code::EofWhileParsingString);
  }
  const unsigned char* h = p_ + index_;
  const unsigned a = kHex.v[h[0]], b = kHex.v[h[1]], c = kHex.v[h[2]], d = kHex.v[h[3]];
  index_ += 4;
  if ((a | b | c | d) & 0x10) return error(Code::InvalidEscape);
  return static_cast<std::uint16_t>((a << 12) | (b << 8) | (c << 4) | d);
}

void Lexer::push_codepoint(std::uint32_t cp) {
  if (cp < 0x80) {
    scratch_.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    scratch_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    scratch_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    scratch_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    scratch_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

Status Lexer::read_unicode_escape() {
  WW_TRY_ASSIGN(std::uint16_t n, decode_hex_escape());
  // A trailing surrogate cannot start a character.
  if (n >= 0xDC00 && n <= 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    push_codepoint(n);
    return {};
  }
  // A leading surrogate must be followed by \u and a trailing one.
  if (index_ >= len_) return error(Code::EofWhileParsingString);
  if (p_[index_] != '\\') {
    ++index_;
    return error(Code::UnexpectedEndOfHexEscape);
  }
  ++index_;
  if (index_ >= len_) return error(Code::EofWhileParsingString);
  if (p_[index_] != 'u') {
    ++index_;
    return error(Code::UnexpectedEndOfHexEscape);
  }
  ++index_;
  WW_TRY_ASSIGN(std::uint16_t n2, decode_hex_escape());
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
  std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  push_codepoint(cp);
  return {};
}

Status Lexer::skip_str() {
  for (;;) {
    skip_string_content(nullptr);
    if (index_ == len_) return error(Code::EofWhileParsingString);
    unsigned char c = p_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c == '\\') {
      ++index_;
      WW_TRY(skip_escape());
      continue;
    }
    return error(Code::ControlCharacterWhileParsingString);
  }
}

Status Lexer::skip_escape() {
  if (index_ >= len_) return error(Code::EofWhileParsingString);
  unsigned char ch = p_[index_++];
  if (ch == 'u') {
    // Whether the code point is valid does not matter when skipping.
    auto r = decode_hex_escape();
    if (!r.ok()) return r.take_error();
    return {};
  }
  if (kUnescaped.v[ch] == 0) return error(Code::InvalidEscape);
  return {};
}

// ---- whole values -----------------------------------------------------------------

// Skips one value with an explicit stack of open brackets, so skipping has
// no recursion (and no nesting limit).
Status Lexer::skip_value() {
  std::vector<unsigned char> stack;
  int enclosing = 0;
  for (;;) {
    int peek = skip_whitespace();
    if (peek < 0) return peek_error(Code::EofWhileParsingValue);
    int frame = 0;
    switch (peek) {
      case 'n': eat_char(); WW_TRY(expect_ident("ull")); break;
      case 't': eat_char(); WW_TRY(expect_ident("rue")); break;
      case 'f': eat_char(); WW_TRY(expect_ident("alse")); break;
      case '-': eat_char(); WW_TRY(skip_number(*this)); break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': WW_TRY(skip_number(*this)); break;
      case '"': eat_char(); WW_TRY(skip_str()); break;
      case '[': case '{':
        if (enclosing) stack.push_back(static_cast<unsigned char>(enclosing));
        enclosing = 0;
        eat_char();
        frame = peek;
        break;
      default: return peek_error(Code::ExpectedSomeValue);
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!stack.empty()) {
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    } else {
      return {};
    }
    for (;;) {
      int c = skip_whitespace();
      if (c == ',' && accept_comma) {
        eat_char();
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat_char();
        if (stack.empty()) return {};
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (c >= 0) {
        if (accept_comma) {
          return peek_error(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd);
        }
        break;
      }
      return peek_error(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject);
    }
    if (frame == '{') {
      int c = skip_whitespace();
      if (c == '"') {
        eat_char();
      } else if (c >= 0) {
        return peek_error(Code::KeyMustBeAString);
      } else {
        return peek_error(Code::EofWhileParsingObject);
      }
      WW_TRY(skip_str());
      WW_TRY(expect_colon());
    }
    enclosing = frame;
  }
}

}  // namespace ww::json
