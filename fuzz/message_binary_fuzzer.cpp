// The direct readers of messages from MessagePack and CBOR bytes
// (read_message_msgpack, read_message_cbor) against the generic
// road, which reads the whole item as a JsonValue and classifies it: where
// a direct reader takes the bytes, the generic road gives the same message,
// written to the same text. Message::decode, which tries the direct reader
// first, gives exactly what the generic road gives, message or error text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec_kind.h"
#include "format/cbor/cbor_json.h"
#include "format/debug_text.h"
#include "format/msgpack/msgpack_json.h"
#include "fuzz_support.h"
#include "message/message.h"
#include "message/message_binary.h"

namespace {

using ww::CodecKind;
using ww::Message;

// Reading whole, then classifying; a CBOR message's own errors read as the
// CBOR reader words an error of its target.
ww::Result<Message> generic_road(std::string_view bytes, CodecKind kind) {
  auto value = kind == CodecKind::MessagePack ? ww::msgpack::read_json_value(bytes) : ww::cbor::read_json_value(bytes);
  if (!value.ok()) return value.take_error();
  auto m = Message::classify(value.take());
  if (m.ok() || kind == CodecKind::MessagePack) return m;
  std::string wrapped = "Semantic(None, ";
  ww::append_debug_str(m.error().text(), wrapped);
  wrapped.push_back(')');
  return ww::Error::format(std::move(wrapped));
}

void check(std::string_view bytes, CodecKind kind) {
  const auto generic = generic_road(bytes, kind);
  const std::optional<Message> direct =
      kind == CodecKind::MessagePack ? ww::read_message_msgpack(bytes) : ww::read_message_cbor(bytes);
  if (direct) {
    WW_FUZZ_CHECK(generic.ok(), "only the direct reader reads", direct->to_json(), generic.error().text());
    WW_FUZZ_CHECK(*direct == *generic && direct->to_json() == generic->to_json(), "the roads read different messages",
                  direct->to_json(), generic->to_json());
  }
  const auto decoded = Message::decode(bytes, kind);
  WW_FUZZ_CHECK(decoded.ok() == generic.ok(), "decode and the generic road disagree",
                decoded.ok() ? decoded->to_json() : decoded.error().text(),
                generic.ok() ? generic->to_json() : generic.error().text());
  if (decoded.ok()) {
    WW_FUZZ_CHECK(decoded->to_json() == generic->to_json(), "decode reads another message", decoded->to_json(),
                  generic->to_json());
  } else {
    WW_FUZZ_CHECK(decoded.error().text() == generic.error().text(), "the errors differ", decoded.error().text(),
                  generic.error().text());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = ww::fuzz::as_bytes(data, size);
  check(bytes, CodecKind::MessagePack);
  check(bytes, CodecKind::Cbor);
  return 0;
}
