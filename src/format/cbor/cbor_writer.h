// CBOR pieces appended to one growing buffer (a std::string or a
// json::TextOut): the shortest head for every integer and length, the
// narrowest float width that holds a double exactly, definite lengths
// only, no tags.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/binary/byte_sink.h"
#include "format/cbor/cbor_float.h"

namespace ww::cbor {

// Major types.
enum class Major : std::uint8_t { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

// The argument in the initial byte up to 23, else in 1, 2, 4 or 8 bytes.
template <class Out>
void put_head(Out& out, Major major, std::uint64_t arg) {
  const auto m = static_cast<std::uint8_t>(static_cast<unsigned>(major) << 5);
  if (arg < 24) {
    binary::put_byte(out, static_cast<char>(m | arg));
  } else if (arg <= 0xff) {
    binary::put_be<1>(out, m | 24, arg);
  } else if (arg <= 0xffff) {
    binary::put_be<2>(out, m | 25, arg);
  } else if (arg <= 0xffffffff) {
    binary::put_be<4>(out, m | 26, arg);
  } else {
    binary::put_be<8>(out, m | 27, arg);
  }
}

// The primitives are named as the MessagePack writer (msgpack::Writer)
// names its own, so that output written once for both formats takes either
// writer as a template argument.
struct Writer {
  // Arrays and maps of fewer than kShortCount items have a one-byte head:
  // kShortArray or kShortMap with the count in its low bits.
  static constexpr std::uint64_t kShortCount = 24;
  static constexpr std::uint8_t kShortArray = static_cast<std::uint8_t>(Major::Array) << 5;
  static constexpr std::uint8_t kShortMap = static_cast<std::uint8_t>(Major::Map) << 5;
  // Texts shorter than kShortStrLength bytes have a one-byte head likewise.
  static constexpr std::uint64_t kShortStrLength = 24;
  static constexpr std::uint8_t kShortStr = static_cast<std::uint8_t>(Major::Text) << 5;

  template <class Out>
  static void put_null(Out& out) { binary::put_byte(out, static_cast<char>(0xf6)); }
  template <class Out>
  static void put_bool(Out& out, bool v) { binary::put_byte(out, static_cast<char>(v ? 0xf5 : 0xf4)); }
  template <class Out>
  static void put_uint(Out& out, std::uint64_t v) { put_head(out, Major::Unsigned, v); }
  // A negative n as major type 1 carrying -1 - n; 0 or more as major type 0.
  template <class Out>
  static void put_int(Out& out, std::int64_t v) {
    if (v >= 0) {
      put_head(out, Major::Unsigned, static_cast<std::uint64_t>(v));
    } else {
      put_head(out, Major::Negative, ~static_cast<std::uint64_t>(v));
    }
  }
  // Half (f9), single (fa) or double (fb) precision, the first that gives
  // back the same 64 bits.
  template <class Out>
  static void put_f64(Out& out, double v) {
    if (const std::optional<std::uint16_t> h = exact_half(v)) {
      binary::put_be<2>(out, 0xf9, *h);
    } else if (const std::optional<std::uint32_t> s = exact_single(v)) {
      binary::put_be<4>(out, 0xfa, *s);
    } else {
      binary::put_be<8>(out, 0xfb, std::bit_cast<std::uint64_t>(v));
    }
  }
  template <class Out>
  static void put_str(Out& out, std::string_view s) {
    put_head(out, Major::Text, s.size());
    binary::put_bytes(out, s.data(), s.size());
  }
  template <class Out>
  static void put_array_header(Out& out, std::uint64_t n) { put_head(out, Major::Array, n); }
  template <class Out>
  static void put_map_header(Out& out, std::uint64_t n) { put_head(out, Major::Map, n); }

  // A record is a map keyed by field name, fields in declaration order.
  template <class Out>
  static void put_record_header(Out& out, std::uint64_t fields) { put_map_header(out, fields); }
  template <class Out>
  static void put_field_name(Out& out, std::string_view name) { put_str(out, name); }
};

}  // namespace ww::cbor
