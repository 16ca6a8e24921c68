/*
 * Reads the numbers of JSON text byte by byte at the lexer's cursor, the path read_number takes
 * when read_number_fast refuses. NumberText wraps the lexer for one number. integer() gathers the
 * digits before any point into a 64-bit significand, and number(), decimal() and exponent() carry
 * it through a fraction and an exponent to from_parts(), which scales it by kPow10. Once the
 * significand would overflow, long_integer() and decimal_overflow() only count or drop the digits
 * that remain. read_number_exactly reads a double again from its own text with std::from_chars.
 */
#include "format/json/number.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ww::json {

namespace detail {

// Fills v[i] with 10^i for i from 0 to 308, the largest power of ten a double holds, so each entry
// is the correctly rounded double of its literal.
Pow10Table::Pow10Table() {
  // Built by repeated multiplication would round; parse each literal instead.
  for (int i = 0; i <= 308; ++i) {
    // "1e308" and its terminating null take six bytes, so eight are enough.
    char buf[8];
    std::snprintf(buf, sizeof buf, "1e%d", i);
    v[i] = std::strtod(buf, nullptr);
  }
}
const Pow10Table kPow10;

}  // namespace detail

using detail::kPow10;

namespace {

// True when a * 10 + digit would exceed UINT64_MAX. With m / 10 = 1844674407370955161 and m % 10 =
// 5, an `a` equal to that quotient overflows only with digits 6 to 9, and any larger `a` overflows
// with every digit.
bool mul10_add_overflows(std::uint64_t a, std::uint64_t digit) {
  constexpr std::uint64_t m = UINT64_MAX;
  return a >= m / 10 && (a > m / 10 || digit > m % 10);
}

// The digit-by-digit reading of one number, over the lexer's cursor.
class NumberText {
 public:
  explicit NumberText(Lexer& lex) : lex_(lex) {}

  // Reads the integer part and hands the rest to number(). A first byte other than a digit, a
  // second '-' among them, is InvalidNumber, while no byte at all is EofWhileParsingValue.
  Result<Number> integer(bool positive) {
    if (lex_.left() == 0) return lex_.error(Code::EofWhileParsingValue);
    unsigned char c = *lex_.at();
    lex_.eat_char();
    if (c == '0') {
      // Only one leading zero.
      if (is_digit_ahead()) return lex_.peek_error(Code::InvalidNumber);
      return number(positive, 0);
    }
    if (c >= '1' && c <= '9') {
      std::uint64_t significand = c - '0';
      gather_digits(significand);
      for (;;) {
        int d = lex_.peek();
        if (d < '0' || d > '9') return number(positive, significand);
        std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
        // The overflowing digit stays unconsumed, so long_integer counts it. Example:
        // 18446744073709551616 keeps 1844674407370955161, and the final 6 gives exponent 1, about
        // 1.8446744073709552e19.
        if (mul10_add_overflows(significand, digit)) {
          WW_TRY_ASSIGN(double f, long_integer(positive, significand));
          return Number{Number::Kind::F64, 0, 0, f};
        }
        lex_.eat_char();
        significand = significand * 10 + digit;
      }
    }
    return lex_.error(Code::InvalidNumber);
  }

  // Checks the grammar integer() reads without building a value. That means at most one leading
  // zero, a fraction of one digit or more, and an exponent with an optional sign and one digit or
  // more. An empty input counts as byte 0, so it is InvalidNumber here, not EofWhileParsingValue.
  Status skip() {
    unsigned char c = 0;
    if (lex_.left() != 0) {
      c = *lex_.at();
      lex_.eat_char();
    }
    if (c == '0') {
      if (is_digit_ahead()) return lex_.peek_error(Code::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
      skip_digits();
    } else {
      return lex_.error(Code::InvalidNumber);
    }
    int next = lex_.peek();
    if (next == '.') {
      lex_.eat_char();
      if (skip_digits() == 0) return lex_.peek_error(Code::InvalidNumber);
      next = lex_.peek();
    }
    if (next == 'e' || next == 'E') {
      lex_.eat_char();
      if (lex_.peek() == '+' || lex_.peek() == '-') lex_.eat_char();
      unsigned char d = 0;
      if (lex_.left() != 0) {
        d = *lex_.at();
        lex_.eat_char();
      }
      if (d < '0' || d > '9') return lex_.error(Code::InvalidNumber);
      skip_digits();
    }
    return {};
  }

 private:
  bool is_digit_ahead() const {
    const int next = lex_.peek();
    return next >= '0' && next <= '9';
  }

  // Appends the digits ahead to `significand` eight at a time while they
  // surely fit (not near the end of the input); returns how many it took.
  std::size_t gather_digits(std::uint64_t& significand) {
    std::size_t taken = 0;
    while (lex_.left() >= 8) {
      const std::uint64_t word = scan::swar::load8(lex_.at());
      const unsigned k = scan::leading_digits(word);
      // Only digits that all fit: the one-by-one loop after this call meets
      // the digit that overflows, as it would without this shortcut.
      if (k == 0 || significand > scan::kMaxBeforeDigits[k]) break;
      significand = significand * scan::kPow10U64[k] + scan::digits_value(word, k);
      lex_.advance(k);
      taken += k;
      if (k < 8) break;
    }
    return taken;
  }

  // Like gather_digits but without a value: whole words of eight while eight bytes remain, then
  // byte by byte. long_integer uses the count as an exponent.
  std::size_t skip_digits() {
    std::size_t taken = 0;
    while (lex_.left() >= 8) {
      const unsigned k = scan::leading_digits(scan::swar::load8(lex_.at()));
      lex_.advance(k);
      taken += k;
      if (k < 8) return taken;
    }
    while (lex_.left() != 0 && scan::is_digit(*lex_.at())) {
      lex_.eat_char();
      ++taken;
    }
    return taken;
  }

  // Picks the kind once the integer part is read: a point or an exponent makes a double, otherwise
  // an integer.
  Result<Number> number(bool positive, std::uint64_t significand) {
    int c = lex_.peek();
    if (c == '.') {
      WW_TRY_ASSIGN(double f, decimal(positive, significand, 0));
      return Number{Number::Kind::F64, 0, 0, f};
    }
    if (c == 'e' || c == 'E') {
      WW_TRY_ASSIGN(double f, exponent(positive, significand, 0));
      return Number{Number::Kind::F64, 0, 0, f};
    }
    if (positive) return Number{Number::Kind::U64, significand, 0, 0};
    // Negative: a signed integer, or a double on underflow and for -0.
    std::int64_t neg = static_cast<std::int64_t>(0 - significand);
    if (neg >= 0) return Number{Number::Kind::F64, 0, 0, -static_cast<double>(significand)};
    return Number{Number::Kind::I64, 0, neg, 0};
  }

  // Each digit after the point joins the significand and lowers the exponent by one. Example: 1.25
  // gives significand 125 and exponent -2, then 125 / 1e2.
  Result<double> decimal(bool positive, std::uint64_t significand, int exponent_before) {
    lex_.eat_char();
    int exponent_after = 0;
    exponent_after -= static_cast<int>(gather_digits(significand));
    for (;;) {
      int c = lex_.peek();
      if (c < '0' || c > '9') break;
      std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      if (mul10_add_overflows(significand, digit)) {
        // Dropped digits after the point leave the exponent as it is; they only lose precision.
        return decimal_overflow(positive, significand, exponent_before + exponent_after);
      }
      lex_.eat_char();
      significand = significand * 10 + digit;
      exponent_after -= 1;
    }
    // At least one digit after the point.
    if (exponent_after == 0) {
      if (lex_.left() != 0) return lex_.peek_error(Code::InvalidNumber);
      return lex_.peek_error(Code::EofWhileParsingValue);
    }
    int final_exponent = exponent_before + exponent_after;
    int c = lex_.peek();
    if (c == 'e' || c == 'E') return exponent(positive, significand, final_exponent);
    return from_parts(positive, significand, final_exponent);
  }

  // Reads an optional sign and at least one digit after the 'e', then adds the result to
  // `starting_exp`. The digit that would push exp past INT32_MAX is consumed before the check, and
  // exponent_overflow skips the rest.
  Result<double> exponent(bool positive, std::uint64_t significand, int starting_exp) {
    lex_.eat_char();
    bool positive_exp = true;
    int c = lex_.peek();
    if (c == '+') {
      lex_.eat_char();
    } else if (c == '-') {
      lex_.eat_char();
      positive_exp = false;
    }
    if (lex_.left() == 0) return lex_.error(Code::EofWhileParsingValue);
    unsigned char next = *lex_.at();
    lex_.eat_char();
    if (next < '0' || next > '9') return lex_.error(Code::InvalidNumber);
    int exp = next - '0';
    for (;;) {
      int d = lex_.peek();
      if (d < '0' || d > '9') break;
      lex_.eat_char();
      int digit = d - '0';
      if (exp >= INT32_MAX / 10 && (exp > INT32_MAX / 10 || digit > INT32_MAX % 10)) {
        return exponent_overflow(positive, significand == 0, positive_exp);
      }
      exp = exp * 10 + digit;
    }
    // Summed in long long and clamped to the int range, so from_parts sees an exponent far out of
    // range rather than one that wrapped.
    long long fe = positive_exp ? static_cast<long long>(starting_exp) + exp : static_cast<long long>(starting_exp) - exp;
    fe = std::clamp<long long>(fe, INT32_MIN, INT32_MAX);
    return from_parts(positive, significand, static_cast<int>(fe));
  }

  Result<double> exponent_overflow(bool positive, bool zero_significand, bool positive_exp) {
    // An exponent this large is infinity unless the significand is zero.
    if (!zero_significand && positive_exp) return lex_.error(Code::NumberOutOfRange);
    // A zero significand, or a huge negative exponent, gives a zero of the number's sign once the
    // remaining exponent digits are consumed.
    skip_digits();
    return positive ? 0.0 : -0.0;
  }

  Result<double> long_integer(bool positive, std::uint64_t significand) {
    // Each further digit before the point raises the exponent by one. The
    // count saturates: 2^31 digits would overflow it, and far fewer already
    // make the number out of range.
    const int exp = static_cast<int>(std::min<std::size_t>(skip_digits(), INT32_MAX));
    int c = lex_.peek();
    if (c == '.') return decimal(positive, significand, exp);
    if (c == 'e' || c == 'E') return exponent(positive, significand, exp);
    return from_parts(positive, significand, exp);
  }

  Result<double> decimal_overflow(bool positive, std::uint64_t significand, int exp) {
    // Further digits cannot change the significand: drop them.
    skip_digits();
    int c = lex_.peek();
    if (c == 'e' || c == 'E') return exponent(positive, significand, exp);
    return from_parts(positive, significand, exp);
  }

  // Scales the significand by 10^exp. Beyond -308 it divides by 1e308 until the rest fits the
  // table: -400 divides by 1e308, then by 1e92. Beyond 308 it is out of range unless the value is
  // zero. After a multiplication, f - f is NaN only for an infinite f, which is NumberOutOfRange.
  Result<double> from_parts(bool positive, std::uint64_t significand, int exp) {
    double f = static_cast<double>(significand);
    for (;;) {
      // Negating in unsigned keeps INT32_MIN, whose magnitude an int cannot hold.
      unsigned mag = exp < 0 ? 0u - static_cast<unsigned>(exp) : static_cast<unsigned>(exp);
      if (mag <= 308) {
        if (exp >= 0) {
          f *= kPow10.v[mag];
          if (f - f != 0) return lex_.error(Code::NumberOutOfRange);
        } else {
          f /= kPow10.v[mag];
        }
        break;
      }
      if (f == 0.0) break;
      if (exp >= 0) return lex_.error(Code::NumberOutOfRange);
      f /= 1e308;
      exp += 308;
    }
    return positive ? f : -f;
  }

  Lexer& lex_;
};

}  // namespace

// Each call wraps the lexer in a fresh NumberText, and all state stays in the lexer's cursor.
Result<Number> read_integer(Lexer& lex, bool positive) { return NumberText(lex).integer(positive); }

Status skip_number(Lexer& lex) { return NumberText(lex).skip(); }

// For a double, reads the consumed bytes again, sign included, with std::from_chars. When that
// fails or stops short, the scaled value stands. Integers keep their kind and value.
Result<Number> read_number_exactly(Lexer& lex) {
  const std::size_t start = lex.index();
  WW_TRY_ASSIGN(Number n, read_number(lex));
  if (n.kind == Number::Kind::F64) {
    const char* first = lex.input().data() + start;
    const char* last = lex.input().data() + lex.index();
    double exact = 0;
    const std::from_chars_result r = std::from_chars(first, last, exact);
    if (r.ec == std::errc() && r.ptr == last) n.f = exact;
  }
  return n;
}

}  // namespace ww::json
