// encode_as / decode_as: a model value with a codec chosen by media-type
// name; json_to_msgpack / msgpack_to_json: arbitrary JSON documents to and
// from MessagePack.
#include <string>
#include <string_view>
#include <utility>

#include "bridge/module_functions.h"
#include "bridge/values.h"
#include "codec/codec_names.h"
#include "format/msgpack/transcode.h"
#include "format/result.h"
#include "value/value_json.h"

namespace ww::bridge {
namespace {

// The JSON value is read before the codec name is looked at, so an
// unreadable value is reported even when the name is unknown too.
ww::Result<Bytes> encode_as(std::string_view value, std::string_view codec) {
  ww::Result<ww::Value> parsed = ww::value_from_json_text(value);
  if (!parsed.ok()) return parsed.take_error();
  ww::Result<ww::CodecKind> kind = ww::codec_by_media_type(codec);
  if (!kind.ok()) return kind.take_error();
  return Bytes{ww::codec_of(*kind).encode_value(*parsed)};
}

// The codec name is resolved before the bytes are looked at; a decoding
// failure reads "codec error: <the codec's text>".
ww::Result<std::string> decode_as(ByteView data, std::string_view codec) {
  ww::Result<ww::CodecKind> kind = ww::codec_by_media_type(codec);
  if (!kind.ok()) return kind.take_error();
  ww::Result<ww::Value> decoded = ww::codec_of(*kind).decode_value(data.data);
  if (!decoded.ok()) return ww::Error::custom("codec error: " + decoded.error().text());
  return ww::value_to_json(*decoded);
}

// Both conversions go straight from one format to the other; they give what
// reading into a JsonValue and writing it out would.
ww::Result<Bytes> json_to_msgpack(std::string_view json) {
  ww::Result<std::string> bytes = ww::msgpack::from_json_text(json);
  if (!bytes.ok()) return bytes.take_error();
  return Bytes{bytes.take()};
}

ww::Result<std::string> msgpack_to_json(ByteView data) { return ww::msgpack::to_json_text(data.data); }

constexpr FunctionSpec kEncodeAs = make_function(
    "encode_as", {"value", "codec"}, "Encode a JSON-encoded model with the codec named by `codec` (e.g. `\"application/msgpack\"`).");
constexpr FunctionSpec kDecodeAs = make_function(
    "decode_as", {"data", "codec"}, "Decode bytes (produced by `codec`'s codec) back to a JSON-encoded model string.");
constexpr FunctionSpec kJsonToMsgpack = make_function(
    "json_to_msgpack", {"json"}, "Convert an arbitrary JSON document to MessagePack bytes (for encoding whole protocol messages).");
constexpr FunctionSpec kMsgpackToJson = make_function(
    "msgpack_to_json", {"data"}, "Convert MessagePack bytes back to a JSON document.");

}  // namespace

constinit const FunctionEntry kEncodeAsEntry = implemented<kEncodeAs, &encode_as>();
constinit const FunctionEntry kDecodeAsEntry = implemented<kDecodeAs, &decode_as>();
constinit const FunctionEntry kJsonToMsgpackEntry = implemented<kJsonToMsgpack, &json_to_msgpack>();
constinit const FunctionEntry kMsgpackToJsonEntry = implemented<kMsgpackToJson, &msgpack_to_json>();

}  // namespace ww::bridge
