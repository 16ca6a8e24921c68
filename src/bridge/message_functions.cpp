// normalize_message / encode_message / decode_message: one live protocol
// message between its JSON text and a connection codec's bytes.
#include <string>
#include <string_view>

#include "bridge/module_functions.h"
#include "bridge/values.h"
#include "codec/codec_names.h"
#include "format/result.h"
#include "message/message.h"

namespace ww::bridge {
namespace {

// Room for the written message up front, so that writing rarely grows the
// buffer: about the size of what was read, in any of the codecs.
std::string buffer_for(std::size_t read_size) {
  std::string out;
  out.reserve(read_size + read_size / 4 + 64);
  return out;
}

ww::Result<std::string> normalize_message(std::string_view json) {
  WW_TRY_ASSIGN(ww::Message m, ww::Message::from_json(json));
  std::string out = buffer_for(json.size());
  m.write_json(out);
  return out;
}

ww::Result<Bytes> encode_message(std::string_view json, std::string_view codec) {
  // The message is read before the codec name is looked at.
  WW_TRY_ASSIGN(ww::Message m, ww::Message::from_json(json));
  WW_TRY_ASSIGN(ww::CodecKind kind, ww::normalize_codec(codec));
  Bytes out{buffer_for(json.size())};
  m.encode(kind, out.data);
  return out;
}

ww::Result<std::string> decode_message(ByteView data, std::string_view codec) {
  WW_TRY_ASSIGN(ww::CodecKind kind, ww::normalize_codec(codec));
  WW_TRY_ASSIGN(ww::Message m, ww::Message::decode(data.data, kind));
  // JSON from the binary codecs runs longer than its input.
  std::string out = buffer_for(kind == ww::CodecKind::Json ? data.data.size() : data.data.size() * 3 / 2);
  m.write_json(out);
  return out;
}

constexpr FunctionSpec kNormalizeMessage = make_function(
    "normalize_message", {"json"}, "Parse and serialize one typed live protocol message as compact JSON.");
constexpr FunctionSpec kEncodeMessage = make_function(
    "encode_message", {"json", "codec"}, "Encode one JSON live protocol message with a built-in connection codec.");
constexpr FunctionSpec kDecodeMessage = make_function(
    "decode_message", {"data", "codec"}, "Decode one built-in connection-codec payload as a typed live protocol message JSON string.");

}  // namespace

constinit const FunctionEntry kNormalizeMessageEntry = implemented<kNormalizeMessage, &normalize_message>();
constinit const FunctionEntry kEncodeMessageEntry = implemented<kEncodeMessage, &encode_message>();
constinit const FunctionEntry kDecodeMessageEntry = implemented<kDecodeMessage, &decode_message>();

}  // namespace ww::bridge
