/*
 * Turns CBOR input bytes into item heads and string contents, and builds the message for a refused
 * head. Decoder::pull decodes one head and moves the position past it. text and bytes then read
 * the content of a string whose head was just pulled: either as a view of the input, or gathered
 * segment by segment into the caller's buffer. Text is checked as UTF-8 segment by segment. A
 * segment that runs past the end of the input is read in scratch-sized chunks, so that an invalid
 * chunk is reported as Syntax before the end of the input is reported as Io.
 */
#include "format/cbor/cbor_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "format/cbor/cbor_float.h"
#include "format/debug_text.h"
#include "format/record/errors.h"
#include "format/record/visitor.h"
#include "format/utf8_blocks.h"

namespace ww::cbor {

Error refuse_head(const Header& h, std::string_view what) {
  using T = Header::Type;
  std::string msg = "invalid type: ";
  switch (h.type) {
    case T::Positive: rec::append_unexpected(rec::Family::Binary, rec::Unexpected::unsigned_(h.arg), msg); break;
    case T::Negative:
      // -1 - n in 64 bits; a head beyond -2^63 wraps around.
      rec::append_unexpected(rec::Family::Binary, rec::Unexpected::signed_(static_cast<std::int64_t>(~h.arg)), msg);
      break;
    case T::Bytes: msg += "bytes"; break;
    case T::Text: msg += "string"; break;
    case T::Array: msg += "sequence"; break;
    case T::Map: msg += "map"; break;
    case T::Tag: msg += "tag"; break;
    case T::Simple:
      if (h.arg == kFalse || h.arg == kTrue) {
        rec::append_unexpected(rec::Family::Binary, rec::Unexpected::boolean(h.arg == kTrue), msg);
      } else {
        msg += h.arg == kNull ? "null" : h.arg == kUndefined ? "undefined" : "simple";
      }
      break;
    case T::Float: rec::append_unexpected(rec::Family::Binary, rec::Unexpected::floating(h.f), msg); break;
    case T::Break: msg += "break"; break;
  }
  msg += ", expected ";
  msg += what;
  return rec::custom(std::move(msg));
}

Result<Header> Decoder::pull() {
  Header h;
  // The offset is recorded before any failure: push rewinds to it, and syntax errors report it.
  h.offset = pos_;
  if (pos_ == len_) return io_eof();
  const unsigned char initial = p_[pos_++];
  // The top three bits are the major type and the low five the additional information; for
  // example, 0x19 gives major 0 and info 25.
  const unsigned major = initial >> 5;
  const unsigned info = initial & 0x1f;
  bool more = false;
  std::uint64_t arg = info;
  // Info 24 to 27 means 1, 2, 4 or 8 argument bytes follow, big-endian: 0x19 0x01 0xF4 yields arg
  // 0x01F4 = 500.
  if (info >= 24 && info <= 27) {
    const std::size_t n = std::size_t{1} << (info - 24);
    // Checked before the loop reads, so a head cut off by the end of the input gives Io.
    if (remaining() < n) return io_eof();
    arg = 0;
    for (std::size_t i = 0; i < n; ++i) arg = (arg << 8) | p_[pos_ + i];
    pos_ += n;
  } else if (info == 31) {
    more = true;
  } else if (info > 27) {
    return syntax(h.offset);
  }
  using T = Header::Type;
  switch (major) {
    case 0: h.type = T::Positive; break;
    case 1: h.type = T::Negative; break;
    case 2: h.type = T::Bytes; break;
    case 3: h.type = T::Text; break;
    case 4: h.type = T::Array; break;
    case 5: h.type = T::Map; break;
    case 6: h.type = T::Tag; break;
    // Major 7 sets its type from info and returns early, skipping the indefinite check below,
    // since break is this major's use of info 31.
    default:
      if (more) {
        h.type = T::Break;
      } else if (info < 25) {
        h.type = T::Simple;  // in the initial byte, or (24) the next one
      } else {
        // Info 25, 26 and 27 carry a half, single or double float, widened to double; the raw bits
        // also stay in arg.
        h.type = T::Float;
        h.f = info == 25   ? half_to_double(static_cast<std::uint16_t>(arg))
              : info == 26 ? single_to_double(static_cast<std::uint32_t>(arg))
                           : std::bit_cast<double>(arg);
      }
      h.arg = arg;
      return h;
  }
  if (more) {
    // Integers and tags have no indefinite form.
    if (major <= 1 || major == 6) return syntax(h.offset);
    h.definite = false;
  }
  // An indefinite head would otherwise keep 31 in arg; it is zeroed so no length is read from it.
  h.arg = more ? 0 : arg;
  return h;
}

Result<std::string_view> Decoder::text(const Header& h, std::string& buf) {
  // Any other case goes through segments, including a definite string longer than the remaining
  // input; there text_segment decides whether Syntax or Io comes first.
  if (h.definite && h.arg <= remaining()) {
    // All there: the chunks are UTF-8 exactly when the whole is.
    WW_TRY_ASSIGN(std::string_view s, take(h.arg));
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    // Strings of at most 16 bytes that are all ASCII skip the full UTF-8 check.
    if (!(s.size() <= 16 && utf8::short_ascii(p, s.size())) && !is_valid_utf8(s)) return syntax(h.offset);
    return s;
  }
  buf.clear();
  WW_TRY(segments(h, [&](std::uint64_t len, std::size_t head) { return text_segment(len, head, buf); }));
  return std::string_view(buf);
}

Status Decoder::text_segment(std::uint64_t len, std::size_t head, std::string& out) {
  if (len > remaining()) return short_text_segment(len, head);
  WW_TRY_ASSIGN(std::string_view s, take(len));
  if (!is_valid_utf8(s)) return syntax(head);
  out.append(s);
  return {};
}

Error Decoder::short_text_segment(std::uint64_t len, std::size_t head) {
  // Each chunk fills the scratch buffer behind the bytes carried over from
  // the previous one; an invalid tail longer than a character's 3 bytes
  // fails at once.
  char carry[3];
  std::size_t stored = 0;
  std::uint64_t unread = len;
  std::string full;
  for (;;) {
    const std::size_t prev = stored;
    if (unread == 0) return syntax(head);  // an unfinished character at the end
    // Carried bytes count toward the chunk: with 2 bytes carried and 10000 unread, size is 4096
    // and want is 4094.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kScratchSize, prev + unread));
    const std::size_t want = size - prev;
    Result<std::string_view> chunk = take(want);
    if (!chunk.ok()) return chunk.take_error();
    unread -= want;
    full.assign(carry, prev);
    full.append(*chunk);
    const std::optional<Utf8Fault> fault = first_utf8_fault(full);
    if (!fault) {
      // A chunk that ends on a whole character carries nothing into the next.
      stored = 0;
      continue;
    }
    // The bytes after the last valid point, at most 3, are kept as the start of a character that
    // the next chunk may finish.
    const std::size_t invalid = full.size() - fault->valid_up_to;
    if (invalid > sizeof carry) return syntax(head);
    std::memcpy(carry, full.data() + fault->valid_up_to, invalid);
    stored = invalid;
  }
}

Result<std::string_view> Decoder::bytes(const Header& h, std::string& buf) {
  // A definite byte string needs no check: the result is a view of the input, or Io when it is
  // longer than what remains.
  if (h.definite) return take(h.arg);
  buf.clear();
  WW_TRY(segments(h, [&](std::uint64_t len, std::size_t) -> Status {
    WW_TRY_ASSIGN(std::string_view s, take(len));
    buf.append(s);
    return {};
  }));
  return std::string_view(buf);
}

}  // namespace ww::cbor
