// Numbers in JSON text, read at the lexer's cursor: an unsigned or signed
// 64-bit integer when the number has no fraction or exponent and fits,
// otherwise a double, scaled by the exact powers of ten 1e0 .. 1e308 (so
// not always the correctly rounded double).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/json/lexer.h"
#include "format/result.h"
#include "format/text_scan.h"

namespace ww::json {

// A number as the reader found it.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

namespace detail {
// The exact doubles 1e0 .. 1e308, by which numbers read as doubles are
// scaled.
struct Pow10Table {
  double v[309];
  Pow10Table();
};
extern const Pow10Table kPow10;
}  // namespace detail

// The number ahead, its '-' or first digit not yet consumed. Inlined into
// the readers of values, where numbers are the most common scalar.
[[gnu::always_inline]] inline Result<Number> read_number(Lexer& lex);
// The number ahead in its common forms, read straight into `n`: at most 19
// digits, an exponent of at most three digits, and the same result as
// read_integer. Anything else returns false with nothing consumed.
[[gnu::always_inline]] inline bool read_number_fast(Lexer& lex, Number& n);
// read_number, but a double is the correctly rounded value of its digits.
Result<Number> read_number_exactly(Lexer& lex);
// The digit-by-digit reader: the number ahead, its sign (if any) already
// consumed and given as `positive`.
Result<Number> read_integer(Lexer& lex, bool positive);
// Checks and skips the number ahead, its '-' (if any) already consumed.
Status skip_number(Lexer& lex);

// ---- numbers in their common forms ---------------------------------------------

namespace detail {

// The longest number that read_number_fast reads, with the eight bytes
// that its last load may look at beyond it: a sign, 19 digits, a point,
// then e, a sign and three digits and the byte after them.
inline constexpr std::size_t kFastNumberRoom = 32;

// The digits that start at p, up to eight, appended to `significand`;
// returns how many there were.
[[gnu::always_inline]] inline unsigned take_digits(const unsigned char* p, std::uint64_t& significand) {
  const std::uint64_t word = scan::swar::load8(p);
  const unsigned k = scan::leading_digits(word);
  if (k != 0) significand = significand * scan::kPow10U64[k] + scan::digits_value(word, k);
  return k;
}

}  // namespace detail

inline bool read_number_fast(Lexer& lex, Number& n) {
  if (lex.left() < detail::kFastNumberRoom) return false;
  const unsigned char* p = lex.at();
  const bool positive = *p != '-';
  const unsigned char* first = positive ? p : p + 1;
  // Digits are taken eight at a time; the significand may wrap while
  // digits are taken, but then there are more than 19 and the slow path
  // takes over. Each check on the count comes before a load that could
  // reach past the room checked above.
  std::uint64_t significand = 0;
  const unsigned char* q = first;
  unsigned k = detail::take_digits(q, significand);
  if (k == 0 || (*first == '0' && k > 1)) return false;  // a leading zero: refused by the slow path
  q += k;
  while (k == 8) {
    if (q - first > 19) return false;
    k = detail::take_digits(q, significand);
    q += k;
  }
  if (q - first > 19) return false;
  bool is_float = false;
  int exponent = 0;
  if (*q == '.') {
    const unsigned char* fraction = q + 1;
    q = fraction;
    do {
      if (q - first > 20) return false;
      k = detail::take_digits(q, significand);
      q += k;
    } while (k == 8);
    if (q == fraction || q - first > 20) return false;
    exponent = static_cast<int>(fraction - q);
    is_float = true;
  }
  if ((*q | 0x20) == 'e') {
    ++q;
    bool negative_exp = false;
    if (*q == '+' || *q == '-') {
      negative_exp = *q == '-';
      ++q;
    }
    if (!scan::is_digit(*q)) return false;
    int e = *q++ - '0';
    for (int d = 0; d < 2 && scan::is_digit(*q); ++d) e = e * 10 + (*q++ - '0');
    if (scan::is_digit(*q)) return false;
    exponent += negative_exp ? -e : e;
    is_float = true;
  }
  if (!is_float) {
    if (positive) {
      n = Number{Number::Kind::U64, significand, 0, 0};
    } else {
      // As read_integer: a signed integer, or a double for -0 and below i64.
      const auto neg = static_cast<std::int64_t>(0 - significand);
      n = neg >= 0 ? Number{Number::Kind::F64, 0, 0, -static_cast<double>(significand)}
                   : Number{Number::Kind::I64, 0, neg, 0};
    }
  } else {
    // The scaling of read_integer for exponents within the table; the rest
    // and overflow go the slow way.
    double f = static_cast<double>(significand);
    if (exponent >= 0) {
      if (exponent > 308) return false;
      f *= detail::kPow10.v[exponent];
      if (f - f != 0) return false;
    } else {
      if (exponent < -308) return false;
      f /= detail::kPow10.v[-exponent];
    }
    n = Number{Number::Kind::F64, 0, 0, positive ? f : -f};
  }
  lex.advance(static_cast<std::size_t>(q - p));
  return true;
}

inline Result<Number> read_number(Lexer& lex) {
  Number n{};
  if (read_number_fast(lex, n)) return n;
  const bool positive = lex.peek() != '-';
  if (!positive) lex.eat_char();
  return read_integer(lex, positive);
}

}  // namespace ww::json
