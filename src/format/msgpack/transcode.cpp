/*
 * Converts one MessagePack item to compact JSON text in a single flat pass, and JSON text to
 * MessagePack through the generic transcoder. direct_item reads markers and hands each item to a
 * JsonEmit, which tracks the open arrays and maps and how full each one is. item_to_compact_json
 * wraps that pass so a refused item leaves `text` as it was. to_json_text tries the flat pass
 * first and uses the general reader only when the pass refuses.
 */
#include "format/msgpack/transcode.h"

#include <bit>
#include <cstdint>
#include <optional>

#include "format/binary/json_emit.h"
#include "format/binary/json_transcode.h"
#include "format/msgpack/msgpack_de.h"
#include "format/msgpack/msgpack_marker.h"
#include "format/msgpack/msgpack_writer.h"

namespace ww::msgpack {
namespace {

// One item straight to JSON text, or nullopt for anything it does not take
// (see json_emit.h): every error, bin and ext items, keys that are not a
// str, nesting at the limit.
std::optional<std::size_t> direct_item(std::string_view bytes, std::size_t expected, std::size_t max_depth,
                                       std::string& text, binary::EmitScratch* scratch) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  binary::JsonEmit emit(text, expected, bytes, max_depth, scratch);
  for (;;) {
    while (emit.depth() != 0 && emit.top_full()) emit.close();
    // Back at depth zero after consuming bytes means the single top-level item is complete.
    if (emit.depth() == 0 && p != reinterpret_cast<const unsigned char*>(bytes.data())) break;
    if (p == end) return std::nullopt;
    const std::uint8_t m = *p++;
    const Marker k = kMarkers[m];
    std::uint64_t n = k.value;
    if (k.width != 0) {
      if (end - p < k.width) return std::nullopt;
      n = 0;
      // Widened payloads are big-endian: for example, bytes 01 02 give n = 0x0102.
      for (int i = 0; i < k.width; ++i) n = (n << 8) | p[i];
      p += k.width;
    }
    const bool is_key = emit.key_next();
    emit.start_item();
    if (k.kind == ItemKind::Str) {
      if (!emit.text(p, end, n, is_key)) return std::nullopt;
      continue;
    }
    // A map key that is not a str is left to the general reader.
    if (is_key) return std::nullopt;
    switch (k.kind) {
      case ItemKind::Nil: emit.null(); break;
      case ItemKind::Bool: emit.boolean(n != 0); break;
      case ItemKind::Uint: emit.u64(n); break;
      case ItemKind::Int: {
        // Sign-extends from the payload width, with fixints counted as one byte: for width 1 and n
        // = 0xFF, unused = 56, so shifting left then arithmetically right gives -1.
        const int unused = 64 - 8 * (k.width == 0 ? 1 : k.width);
        emit.i64(static_cast<std::int64_t>(n << unused) >> unused);
        break;
      }
      case ItemKind::Float:
        emit.f64(k.width == 8 ? std::bit_cast<double>(n)
                              : static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(n))));
        break;
      case ItemKind::Array:
      case ItemKind::Map:
        if (!emit.open(k.kind == ItemKind::Map, n, true)) return std::nullopt;
        break;
      default: return std::nullopt;  // reserved, bin, ext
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
  // Reserves 1.5 times the input plus 16 bytes of text, for example 166 for 100 input bytes.
  if (item_to_compact_json(bytes, bytes.size() + bytes.size() / 2 + 16, kDepthLimit - 1, text)) return text;
  return read_item(bytes, [&](De& de) { return binary::item_to_json_text(de, bytes); });
}

}  // namespace ww::msgpack
