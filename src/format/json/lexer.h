// The JSON lexer: a cursor over the input bytes that knows the tokens of
// JSON text (whitespace, literals, strings with their escapes and UTF-8,
// the nesting of brackets, whole values to skip) and words their errors
// with the reader's exact messages and positions. Numbers are read by
// format/json/number.h over the same cursor.
//
// Every reader of JSON text stands on it: the deserializer (text_de.h),
// the one-pass readers of model values and generic JSON, and the scanners
// of forms this system writes itself, which take only what they recognise
// and otherwise hand the text to the deserializer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "format/json/text_error.h"
#include "format/result.h"
#include "format/text_scan.h"

namespace ww::json {

// At most this many arrays and objects, less one, stand open at once.
inline constexpr int kJsonDepthLimit = 128;

class Lexer {
 public:
  // `validate_utf8`: the input is raw bytes whose strings must hold UTF-8.
  Lexer(std::string_view input, bool validate_utf8)
      : p_(reinterpret_cast<const unsigned char*>(input.data())), len_(input.size()), validate_(validate_utf8) {}

  // ---- the cursor ----
  int peek() const { return index_ < len_ ? p_[index_] : -1; }
  void eat_char() { ++index_; }
  std::size_t index() const { return index_; }
  std::string_view input() const { return {reinterpret_cast<const char*>(p_), len_}; }
  // The bytes ahead, for readers that take several at once.
  const unsigned char* at() const { return p_ + index_; }
  std::size_t left() const { return len_ - index_; }
  void advance(std::size_t n) { index_ += n; }
  // Back to an offset read before (a scanner that tries one form, then
  // another, from the same place).
  void seek(std::size_t index) { index_ = index; }
  // A place to come back to with the nesting there too: a reader that tries
  // a fast form of a record and, when that fails anywhere inside, reads the
  // record again from its start.
  struct Mark {
    std::size_t index;
    int remaining_depth;
  };
  Mark mark() const { return {index_, remaining_depth_}; }
  void reset(const Mark& m) {
    index_ = m.index;
    remaining_depth_ = m.remaining_depth;
  }

  // ---- whitespace ----
  // Skips whitespace; the next byte, or -1 at the end. Compact text has
  // none to skip, and text written with ", " and ": " one space: only a
  // longer run leaves the inline path.
  int skip_whitespace() {
    if (index_ < len_) {
      const unsigned char c = p_[index_];
      if (c > ' ') return c;
      if (c == ' ' && len_ - index_ > 1 && p_[index_ + 1] > ' ') return p_[++index_];
      return skip_whitespace_run();
    }
    return -1;
  }
  // After a whole document: only whitespace may follow.
  Status end();

  // ---- literals and punctuation ----
  // The rest of null, true or false, its first letter consumed.
  Status expect_ident(const char* rest) {
    const std::size_t n = std::char_traits<char>::length(rest);  // a constant where inlined
    if (len_ - index_ >= n && std::memcmp(p_ + index_, rest, n) == 0) {
      index_ += n;
      return {};
    }
    return ident_error(rest);
  }
  // The exact bytes `s` next, consumed; otherwise false with nothing
  // consumed. For scanners of forms written without whitespace.
  bool eat_literal(std::string_view s) {
    if (len_ - index_ < s.size() || std::memcmp(p_ + index_, s.data(), s.size()) != 0) return false;
    index_ += s.size();
    return true;
  }
  // Whitespace, then the ':' after an object key.
  Status expect_colon() {
    const int c = skip_whitespace();
    if (c == ':') {
      eat_char();
      return {};
    }
    return colon_error(c);
  }

  // ---- strings ----
  // Reads a string whose opening quote has been consumed, escapes decoded.
  // The text stays valid until the next string is read (an escaped one is
  // built in the lexer's scratch space).
  Result<std::string_view> read_str() {
#if WW_TEXT_SCAN_SSE2
    // Most strings (keys above all) are short and plain: one block holds
    // the whole of one, and its closing quote is the first stop in it (or,
    // where UTF-8 is checked, the first stop or byte above ASCII).
    if (len_ - index_ >= 16) {
      const __m128i block = scan::sse2::load16(p_ + index_);
      int hits = _mm_movemask_epi8(scan::sse2::string_stops(block));
      if (validate_) hits |= _mm_movemask_epi8(block);
      if (hits != 0) {
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
        if (p_[index_ + k] == '"') {
          const std::string_view s(reinterpret_cast<const char*>(p_ + index_), k);
          index_ += k + 1;
          return s;
        }
      }
    }
#endif
    return read_str_run();
  }
  // Skips a string whose opening quote has been consumed, checking its
  // escapes but not its UTF-8.
  Status skip_str();
  // The string content ahead up to the next quote, backslash or control
  // character (or the end), consumed: a piece for a scanner that takes
  // only some escapes.
  std::string_view take_plain_run() {
    const std::size_t run = scan::find_string_stop(p_ + index_, len_ - index_);
    const std::string_view s(reinterpret_cast<const char*>(p_ + index_), run);
    index_ += run;
    return s;
  }

  // ---- whole values ----
  // Skips one value of any nesting (no depth limit), checking its syntax.
  Status skip_value();

  // ---- nesting ----
  // Counts an opening bracket ahead: "recursion limit exceeded" at the
  // 128th. leave() when it is closed again.
  Status enter() {
    if (--remaining_depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
    return {};
  }
  void leave() { ++remaining_depth_; }

  // ---- errors ----
  // At the current offset, or including the next byte.
  Error error(Code code) const;
  Error peek_error(Code code) const;
  // Attaches the current offset to an error that has no position yet.
  Error fix(Error e) const;

 private:
  int skip_whitespace_run();
  Error colon_error(int c) const;
  // The line and column of an offset (position_of), counted on from the
  // offset asked for last when that lies before it.
  Position position(std::size_t index) const;
  // expect_ident byte by byte, up to the byte that is wrong or missing.
  Status ident_error(const char* rest);
  // Moves past string content up to the next quote, backslash, control
  // character or the end; when `bad_utf8` is given, also checks UTF-8 on
  // the way and sets it at the first ill-formed sequence.
  void skip_string_content(bool* bad_utf8);
  // read_str over the whole run of content up to its first stop.
  Result<std::string_view> read_str_run();
  // read_str past the first stop that is not a plain closing quote.
  Result<std::string_view> read_str_rest(std::size_t start, bool bad_utf8);
  bool unescape_common();
  Status read_escape();
  Status read_unicode_escape();
  Status skip_escape();
  Result<std::uint16_t> decode_hex_escape();
  void push_codepoint(std::uint32_t cp);

  const unsigned char* p_;
  std::size_t len_;
  std::size_t index_ = 0;
  int remaining_depth_ = kJsonDepthLimit;
  bool validate_;
  // The lines counted up to an offset whose position was asked for: a
  // reader that tries a fast form of each record and, when that fails,
  // drops the error and reads the record again asks for positions further
  // and further on, which then cost one pass over the text together, not
  // one pass each.
  struct LineCount {
    std::size_t index = 0;
    std::size_t line_start = 0;
    std::uint64_t line = 1;
  };
  mutable LineCount lines_;
  std::string scratch_;
};

}  // namespace ww::json
