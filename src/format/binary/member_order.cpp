#include "format/binary/member_order.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ww::binary {

std::size_t MemberOrder::close(Frame frame, char* out, std::size_t content, std::size_t& end,
                               std::string_view separator) {
  const std::size_t n = members_.size() - frame.members;
  const Member* m = members_.data() + frame.members;
  std::size_t kept = n;
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = compare(m[i - 1], m[i]) < 0;
  if (!sorted) {
    // By key, then by arrival: the last of a run of equal keys is the one
    // kept. Objects are mostly small: sorted by insertion, which is stable.
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
      const int c = compare(m[a], m[b]);
      return c != 0 ? c < 0 : a < b;
    };
    if (n <= 24) {
      for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t x = order_[i];
        std::size_t j = i;
        for (; j > 0 && before(x, order_[j - 1]); --j) order_[j] = order_[j - 1];
        order_[j] = x;
      }
    } else {
      std::sort(order_.begin(), order_.end(), before);
    }
    copy_.assign(out + content, end - content);
    char* p = out + content;
    kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const Member& x = m[order_[k]];
      if (k + 1 < n && compare(x, m[order_[k + 1]]) == 0) continue;
      if (kept != 0) {
        std::memcpy(p, separator.data(), separator.size());
        p += separator.size();
      }
      std::memcpy(p, copy_.data() + (x.start - content), x.end - x.start);
      p += x.end - x.start;
      ++kept;
    }
    end = static_cast<std::size_t>(p - out);
  }
  members_.resize(frame.members);
  keys_.resize(frame.keys);
  return kept;
}

}  // namespace ww::binary
