#include "format/cbor/cbor_transcode.h"

#include <bit>
#include <cstdint>
#include <optional>

#include "format/binary/json_emit.h"
#include "format/binary/json_transcode.h"
#include "format/cbor/cbor_de.h"
#include "format/cbor/cbor_float.h"
#include "format/cbor/cbor_writer.h"

namespace ww::cbor {
namespace {

constexpr std::uint8_t kBreak = 0xff;

// One item straight to JSON text, or nullopt for anything it does not take
// (see json_emit.h): every error, byte strings, tags, strings of
// indefinite length, simple values other than the four with a JSON form,
// integers below -2^63, keys that are not a text, a first key longer than
// the scratch buffer, nesting at the limit.
std::optional<std::size_t> direct_item(std::string_view bytes, std::size_t expected, std::size_t max_depth,
                                       std::string& text, binary::EmitScratch* scratch) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* const end = p + bytes.size();
  binary::JsonEmit emit(text, expected, bytes, max_depth, scratch);
  for (;;) {
    while (emit.depth() != 0) {
      if (emit.top_definite()) {
        if (!emit.top_full()) break;
      } else {
        // Only a break ends it, and never between a key and its value.
        if (p == end || *p != kBreak || !(emit.key_next() || !emit.top_is_map())) break;
        ++p;
      }
      emit.close();
    }
    if (emit.depth() == 0 && p != begin) break;
    if (p == end) return std::nullopt;
    const std::uint8_t initial = *p++;
    const unsigned major = initial >> 5;
    const unsigned info = initial & 0x1f;
    std::uint64_t arg = info;
    if (info >= 24) {
      if (info >= 28) {
        // Indefinite arrays and maps are taken; every other 28..31 is not.
        if (info != 31 || (major != 4 && major != 5)) return std::nullopt;
      } else {
        const int width = 1 << (info - 24);
        if (end - p < width) return std::nullopt;
        arg = 0;
        for (int i = 0; i < width; ++i) arg = (arg << 8) | p[i];
        p += width;
      }
    }
    const bool is_key = emit.key_next();
    // The first key of a map is read into the scratch buffer.
    if (is_key && emit.top_first() && arg > kScratchSize) return std::nullopt;
    emit.start_item();
    if (major == 3) {
      if (!emit.text(p, end, arg, is_key)) return std::nullopt;
      continue;
    }
    if (is_key) return std::nullopt;
    switch (major) {
      case 0: emit.u64(arg); break;
      case 1:
        if (arg > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        emit.i64(-1 - static_cast<std::int64_t>(arg));
        break;
      case 4:
      case 5:
        if (!emit.open(major == 5, info == 31 ? UINT64_MAX : arg, info != 31)) return std::nullopt;
        break;
      case 7:
        switch (info) {
          case 20: emit.boolean(false); break;
          case 21: emit.boolean(true); break;
          case 22:
          case 23: emit.null(); break;
          case 25: emit.f64(half_to_double(static_cast<std::uint16_t>(arg))); break;
          case 26: emit.f64(single_to_double(static_cast<std::uint32_t>(arg))); break;
          case 27: emit.f64(std::bit_cast<double>(arg)); break;
          default: return std::nullopt;
        }
        break;
      default: return std::nullopt;  // byte strings, tags
    }
  }
  emit.finish();
  return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace

std::optional<std::size_t> item_to_compact_json(std::string_view bytes, std::size_t expected, std::size_t max_depth,
                                                std::string& text, binary::EmitScratch* scratch) {
  return binary::all_or_nothing(text, [&] { return direct_item(bytes, expected, max_depth, text, scratch); });
}

Result<std::string> from_json_text(std::string_view text) { return binary::json_text_to_bytes<Writer>(text); }

Result<std::string> to_json_text(std::string_view bytes) {
  std::string text;
  if (item_to_compact_json(bytes, bytes.size() + bytes.size() / 2 + 16, kDepthLimit, text)) return text;
  return read_item(bytes, [&](De& de) { return binary::item_to_json_text(de, bytes); });
}

}  // namespace ww::cbor
