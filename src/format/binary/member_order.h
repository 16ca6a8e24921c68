// Key order for objects written straight to an output buffer: the members
// of an object go out as they arrive, each remembered with its key and the
// span of bytes it took; when the object closes, the members are put in
// ascending byte order of their keys, the last of a repeated key kept, as a
// parsed JsonValue holds them. Objects that arrive sorted cost nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ww::binary {

class MemberOrder {
 public:
  // Where an object's members and keys start on the shared stacks.
  struct Frame {
    std::size_t members;
    std::size_t keys;
  };

  Frame open() const { return {members_.size(), keys_.size()}; }

  // A member whose key is `key`; its bytes are written next, from `start`.
  void add(std::string_view key, std::size_t start) {
    members_.push_back(Member{prefix_of(key), keys_.size(), key.size(), start, start});
    keys_.append(key);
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
    std::size_t key;       // offset in keys_
    std::size_t key_len;
    std::size_t start;  // span in the output
    std::size_t end;
  };
  static std::uint64_t prefix_of(std::string_view key) {
    std::uint64_t p = 0;
    const std::size_t n = key.size() < 8 ? key.size() : 8;
    for (std::size_t i = 0; i < n; ++i) p |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
    return p;
  }
  std::string_view key_of(const Member& m) const { return {keys_.data() + m.key, m.key_len}; }
  // Byte order of the keys: the prefixes decide unless they are equal (a
  // zero byte in a key only ever makes two prefixes equal, never unequal
  // the wrong way round).
  int compare(const Member& a, const Member& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return key_of(a).compare(key_of(b));
  }

  std::vector<Member> members_;
  std::string keys_;
  std::vector<std::uint32_t> order_;
  std::string copy_;
};

}  // namespace ww::binary
