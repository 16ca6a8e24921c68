// Whether bytes are well-formed UTF-8, judged sixteen bytes at a time with
// byte-table lookups where the processor has them (SSSE3, looked up once at
// run time), one character at a time elsewhere. It only answers yes or no:
// a reader that needs to say where a fault lies finds it again the slow way
// (first_utf8_fault), which costs nothing on the usual, valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ww::utf8 {

// Whether the n <= 16 bytes at p are all ASCII, as most keys and many short
// texts are: two overlapping loads and one test, no loop and no call.
inline bool short_ascii(const unsigned char* p, std::size_t n) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = p[0] | p[n / 2] | p[n - 1];
  }
  return ((a | b) & 0x8080808080808080ull) == 0;
}

// Overlongs, surrogates, code points past U+10FFFF and sequences cut short
// by the end are ill-formed.
bool is_valid(const unsigned char* p, std::size_t n);

// The two ways, each on its own, so that the tests can hold them against
// each other; by_blocks only where has_blocks().
bool has_blocks();
bool is_valid_by_blocks(const unsigned char* p, std::size_t n);
bool is_valid_by_characters(const unsigned char* p, std::size_t n);

}  // namespace ww::utf8
