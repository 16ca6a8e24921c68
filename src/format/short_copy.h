// Copies of a few bytes without a call: two overlapping moves cover
// anything up to twice their width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ww {

// Copies n <= 16 bytes from s to d.
inline void copy_short(char* d, const void* src, std::size_t n) {
  const auto* s = static_cast<const char*>(src);
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

}  // namespace ww
