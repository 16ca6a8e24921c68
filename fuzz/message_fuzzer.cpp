// Decodes a live-protocol message from arbitrary bytes with each of the
// three codecs, and reads it as JSON text. Where the direct reader of
// messages takes a text, the general road (parse, classify, then only
// whitespace) reads the same message, and an unknown message goes to the
// byte formats as its parsed JsonValue does. Whatever decodes encodes, in its own
// codec and in the two others, to bytes that decode to the same message
// text (through JSON, doubles within the reader's rounding); that text
// normalises to itself; every error text is valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec/codec_kind.h"
#include "format/cbor/cbor_json.h"
#include "format/debug_text.h"
#include "format/json/json_value_read.h"
#include "format/json/text_de.h"
#include "format/msgpack/msgpack_json.h"
#include "fuzz_support.h"
#include "message/message.h"
#include "message/message_text.h"

namespace {

constexpr ww::CodecKind kKinds[] = {ww::CodecKind::Json, ww::CodecKind::MessagePack, ww::CodecKind::Cbor};

// The most arrays and objects that each codec's reader lets stand open.
std::size_t depth_limit(ww::CodecKind kind) {
  switch (kind) {
    case ww::CodecKind::Json: return 127;
    case ww::CodecKind::MessagePack: return 1023;
    case ww::CodecKind::Cbor: return 256;
  }
  return 0;
}

// The deepest nesting of arrays and objects in compact JSON text.
std::size_t depth(const std::string& text) {
  std::size_t open = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++open);
    } else if (c == ']' || c == '}') {
      --open;
    }
  }
  return deepest;
}

// The direct reader agrees with the general road wherever it reads a text.
void check_direct(std::string_view text, bool validate_utf8) {
  std::optional<ww::Message> direct = ww::read_message_text(text, validate_utf8);
  if (!direct) return;
  ww::json::TextDe de(text, validate_utf8);
  auto parsed = ww::json::read_json_value(de);
  WW_FUZZ_CHECK(parsed.ok() && de.end().ok(), "the direct reader takes a text the general road refuses",
                direct->to_json());
  if (direct->is_unknown()) {
    // Its compact text goes to the byte formats as the JsonValue itself.
    std::string packed, cbor;
    ww::msgpack::write_json_value(*parsed, packed);
    ww::cbor::write_json_value(*parsed, cbor);
    WW_FUZZ_CHECK(direct->encode(ww::CodecKind::MessagePack) == packed && direct->encode(ww::CodecKind::Cbor) == cbor,
                  "an unknown message's compact text and its JsonValue give other bytes", direct->to_json());
  }
  auto general = ww::Message::classify(std::move(*parsed));
  WW_FUZZ_CHECK(general.ok(), "the direct reader takes a message the general road refuses", direct->to_json(),
                general.ok() ? "" : general.error().text());
  WW_FUZZ_CHECK(general->to_json() == direct->to_json(), "the direct reader and the general road differ",
                direct->to_json(), general->to_json());
}

void check_message(const ww::Message& message) {
  const std::string text = message.to_json();
  const std::size_t nesting = depth(text);
  for (const ww::CodecKind kind : kKinds) {
    // A message read by a more tolerant codec may be too deep for another.
    if (nesting > depth_limit(kind)) continue;
    const std::string bytes = message.encode(kind);
    auto back = ww::Message::decode(bytes, kind);
    WW_FUZZ_CHECK(back.ok(), "an encoded message does not decode", text, back.error().text());
    // The binary codecs carry doubles exactly; text only within the JSON
    // reader's rounding.
    const bool same = kind == ww::CodecKind::Json ? ww::fuzz::same_but_float_rounding(back->to_json(), text)
                                                  : back->to_json() == text;
    WW_FUZZ_CHECK(same, "a message changes on its way through a codec", text, back->to_json());
  }
  WW_FUZZ_CHECK(message.encode(ww::CodecKind::Json) == text, "the JSON encoding is not the message text", text);
  if (nesting > depth_limit(ww::CodecKind::Json)) return;
  auto normalised = ww::Message::from_json(text);
  WW_FUZZ_CHECK(normalised.ok() && ww::fuzz::same_but_float_rounding(normalised->to_json(), text),
                "the message text does not normalise to itself", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = ww::fuzz::as_bytes(data, size);
  check_direct(bytes, true);
  if (ww::is_valid_utf8(bytes)) check_direct(bytes, false);
  for (const ww::CodecKind kind : kKinds) {
    auto message = ww::Message::decode(bytes, kind);
    if (!message.ok()) {
      WW_FUZZ_CHECK(ww::is_valid_utf8(message.error().text()), "error text is not UTF-8", message.error().text());
      continue;
    }
    check_message(*message);
  }
  auto read = ww::Message::from_json(ww::fuzz::as_text(bytes));
  if (read.ok()) {
    check_message(*read);
  } else {
    WW_FUZZ_CHECK(ww::is_valid_utf8(read.error().text()), "error text is not UTF-8", read.error().text());
  }
  return 0;
}
