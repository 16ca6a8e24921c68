// Where the byte-format writers append: a std::string, or a json::TextOut
// that writes into room reserved ahead in one (each piece then costs a
// check for room and a copy, with none of the string's own bookkeeping).
// The writers' primitives take either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/json/json_writer.h"

namespace ww::binary {

inline void put_byte(std::string& out, char c) { out.push_back(c); }
inline void put_bytes(std::string& out, const char* p, std::size_t n) { out.append(p, n); }

inline void put_byte(json::TextOut& out, char c) { out.put(c); }
inline void put_bytes(json::TextOut& out, const char* p, std::size_t n) { out.put(std::string_view(p, n)); }

// `first` followed by the low `N` bytes of `v`, most significant first: the
// head of a number or a length in either format.
template <int N, class Out>
inline void put_be(Out& out, std::uint8_t first, std::uint64_t v) {
  char buf[1 + N];
  buf[0] = static_cast<char>(first);
  for (int i = 0; i < N; ++i) buf[1 + i] = static_cast<char>(v >> (8 * (N - 1 - i)));
  put_bytes(out, buf, sizeof buf);
}

}  // namespace ww::binary
