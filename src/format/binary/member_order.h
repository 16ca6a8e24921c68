// Key order for objects written straight to an output buffer: the members
// of an object go out as they arrive, each remembered with its key and the
// span of bytes it took; when the object closes, the members are put in
// ascending byte order of their keys, the last of a repeated key kept, as a
// parsed JsonValue holds them. Objects that arrive sorted cost nothing more.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ww::binary {

class MemberOrder {
 public:
  // Keys that lie in `input` (the reader's view of a key that needs no
  // decoding) are kept as views; any other key is copied.
  explicit MemberOrder(std::string_view input = {}) : input_(input) {}

  // Where an object's members and keys start on the shared stacks.
  struct Frame {
    std::size_t members;
    std::size_t keys;
  };

  Frame open() const { return {members_.size(), keys_.size()}; }

  // Starts over on other input, keeping the room already made.
  void reset(std::string_view input) {
    input_ = input;
    members_.clear();
    keys_.clear();
  }

  // A member whose key is `key`; its bytes are written next, from `start`.
  void add(std::string_view key, std::size_t start) {
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    Member m{prefix_of(p, key.size()), nullptr, 0, key.size(), start, start};
    // (std::less orders any two pointers, related or not.)
    const std::less<const char*> before;
    if (!before(key.data(), input_.data()) && !before(input_.data() + input_.size(), key.data() + key.size())) {
      m.view = key.data();
    } else {
      m.copy = keys_.size();
      keys_.append(key);
    }
    members_.push_back(m);
  }
  std::string_view last_key() const { return key_of(members_.back()); }
  // The end of the last member's bytes.
  void end_member(std::size_t end) { members_.back().end = end; }

  // Rewrites out[content, end) in key order, the members joined by
  // `separator`; returns the number of members left and moves `end` to the
  // end of what is left (a repeated key leaves less). Nested objects must
  // have been closed already.
  std::size_t close(Frame frame, char* out, std::size_t content, std::size_t& end, std::string_view separator);

 private:
  struct Member {
    std::uint64_t prefix;  // the first eight bytes of the key, big-endian, zero-padded
    const char* view;      // the key in the input, or null when copied
    std::size_t copy;      // else its offset in keys_
    std::size_t key_len;
    std::size_t start;  // span in the output
    std::size_t end;
  };

  static std::uint64_t be32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  }
  // Without a loop: two overlapping loads cover up to twice their width.
  static std::uint64_t prefix_of(const unsigned char* p, std::size_t n) {
    if (n >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      return v;
    }
    if (n >= 4) return (be32(p) << 32) | (be32(p + n - 4) << (8 * (8 - n)));
    if (n == 0) return 0;
    return (std::uint64_t{p[0]} << 56) | (std::uint64_t{p[n / 2]} << (56 - 8 * (n / 2))) |
           (std::uint64_t{p[n - 1]} << (56 - 8 * (n - 1)));
  }
  std::string_view key_of(const Member& m) const {
    return {m.view != nullptr ? m.view : keys_.data() + m.copy, m.key_len};
  }
  // Byte order of the keys: the prefixes decide unless they are equal (a
  // zero byte in a key only ever makes two prefixes equal, never unequal
  // the wrong way round).
  int compare(const Member& a, const Member& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return key_of(a).compare(key_of(b));
  }

  std::string_view input_;
  std::vector<Member> members_;
  std::string keys_;
  struct Slot {
    std::uint64_t prefix;
    std::uint32_t index;
  };
  std::vector<Slot> order_;
  std::string copy_;
};

}  // namespace ww::binary
