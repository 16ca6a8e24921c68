// json_to_cbor / cbor_to_json: arbitrary JSON documents to and from CBOR.
#include <string>
#include <string_view>
#include <utility>

#include "bridge/module_functions.h"
#include "bridge/values.h"
#include "format/cbor/cbor_transcode.h"
#include "format/result.h"

namespace ww::bridge {
namespace {

// Fails only on the JSON text, with the JSON reader's message and position.
ww::Result<Bytes> json_to_cbor(std::string_view json) {
  ww::Result<std::string> bytes = ww::cbor::from_json_text(json);
  if (!bytes.ok()) return bytes.take_error();
  return Bytes{bytes.take()};
}

// The compact JSON text of the first CBOR item in `data`; errors in the CBOR
// reader's structural form.
ww::Result<std::string> cbor_to_json(ByteView data) { return ww::cbor::to_json_text(data.data); }

constexpr FunctionSpec kJsonToCbor = make_function(
    "json_to_cbor", {"json"}, "Convert an arbitrary JSON document to CBOR bytes (for encoding whole protocol messages).");
constexpr FunctionSpec kCborToJson = make_function(
    "cbor_to_json", {"data"}, "Convert CBOR bytes back to a JSON document.");

}  // namespace

constinit const FunctionEntry kJsonToCborEntry = implemented<kJsonToCbor, &json_to_cbor>();
constinit const FunctionEntry kCborToJsonEntry = implemented<kCborToJson, &cbor_to_json>();

}  // namespace ww::bridge
