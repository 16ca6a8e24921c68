// encode / decode: a model value between its JSON text and the JSON
// codec's bytes.
#include <string>
#include <string_view>
#include <utility>

#include "bridge/module_functions.h"
#include "bridge/values.h"
#include "format/result.h"
#include "value/value.h"
#include "value/value_json.h"

namespace ww::bridge {
namespace {

// The compact JSON text of the value in `value` (so whitespace is dropped
// and map keys come out sorted).
ww::Result<Bytes> encode_value_text(std::string_view value) {
  ww::Result<ww::Value> parsed = ww::value_from_json_text(value);
  if (!parsed.ok()) return parsed.take_error();
  // Compact text in, compact text out: the output is about as long.
  Bytes out;
  out.data.reserve(value.size());
  ww::write_value_json(*parsed, out.data);
  return out;
}

// The JSON text of the value in `data`; errors read "codec error: ...".
ww::Result<std::string> decode_value_bytes(ByteView data) {
  ww::Result<ww::Value> parsed = ww::value_from_json_bytes(data.data);
  if (!parsed.ok()) return ww::Error::custom("codec error: " + parsed.error().text());
  std::string out;
  out.reserve(data.data.size());
  ww::write_value_json(*parsed, out);
  return out;
}

constexpr FunctionSpec kEncode = make_function(
    "encode", {"value"}, "Encode a JSON-encoded model to codec bytes.");
constexpr FunctionSpec kDecode = make_function(
    "decode", {"data"}, "Decode codec bytes back to a JSON-encoded model string.");

}  // namespace

constinit const FunctionEntry kEncodeEntry = implemented<kEncode, &encode_value_text>();
constinit const FunctionEntry kDecodeEntry = implemented<kDecode, &decode_value_bytes>();

}  // namespace ww::bridge
