#include "format/binary/member_order.h"

#include <algorithm>
#include <cstring>

#include "format/short_copy.h"

namespace ww::binary {
namespace {

// Most members are a few bytes long: those are copied without a call.
inline void copy_bytes(char* d, const char* s, std::size_t n) {
  if (n > 16) {
    std::memcpy(d, s, n);
  } else {
    copy_short(d, s, n);
  }
}

}  // namespace

std::size_t MemberOrder::close(Frame frame, char* out, std::size_t content, std::size_t& end,
                               std::string_view separator) {
  const std::size_t n = members_.size() - frame.members;
  const Member* m = members_.data() + frame.members;
  std::size_t kept = n;
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = compare(m[i - 1], m[i]) < 0;
  if (!sorted) {
    // By key, then by arrival: the last of a run of equal keys is the one
    // kept. The prefixes sit beside the positions, so that most comparisons
    // touch nothing else.
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = Slot{m[i].prefix, static_cast<std::uint32_t>(i)};
    const auto before = [&](const Slot& a, const Slot& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const int c = key_of(m[a.index]).compare(key_of(m[b.index]));
      return c != 0 ? c < 0 : a.index < b.index;
    };
    std::sort(order_.begin(), order_.end(), before);
    copy_.assign(out + content, end - content);
    char* p = out + content;
    kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const Member& x = m[order_[k].index];
      if (k + 1 < n && compare(x, m[order_[k + 1].index]) == 0) continue;
      if (kept != 0 && !separator.empty()) {
        copy_bytes(p, separator.data(), separator.size());
        p += separator.size();
      }
      copy_bytes(p, copy_.data() + (x.start - content), x.end - x.start);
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
