// normalize_crdt_spec / crdt_spec_hash / require_crdt_spec_hash: a CRDT
// spec's canonical text and hash, and the check of a peer's hash.
#include <string>
#include <string_view>
#include <utility>

#include "bridge/module_functions.h"
#include "crdt/crdt_spec.h"
#include "format/result.h"

namespace ww::bridge {
namespace {

using ww::crdt::CrdtSpec;

// The canonical compact text of the CRDT spec in `json`.
ww::Result<std::string> normalize_crdt_spec(std::string_view json) {
  ww::Result<CrdtSpec> spec = CrdtSpec::from_json(json);
  if (!spec.ok()) return spec.take_error();
  return CrdtSpec::to_json(*spec);
}

// "sha256:" and the hex digest of the canonical text.
ww::Result<std::string> crdt_spec_hash(std::string_view json) {
  ww::Result<CrdtSpec> spec = CrdtSpec::from_json(json);
  if (!spec.ok()) return spec.take_error();
  return CrdtSpec::hash(*spec);
}

// Fails with "incompatible CRDT spec: local hash <local>, peer hash <peer>"
// unless `peer_hash` equals the local hash byte for byte.
ww::Status require_crdt_spec_hash(std::string_view json, std::string_view peer_hash) {
  ww::Result<std::string> local = crdt_spec_hash(json);
  if (!local.ok()) return local.take_error();
  if (*local == peer_hash) return {};
  std::string msg = "incompatible CRDT spec: local hash ";
  msg.append(*local);
  msg.append(", peer hash ");
  msg.append(peer_hash);
  return ww::Error::custom(std::move(msg));
}

constexpr FunctionSpec kNormalizeCrdtSpec = make_function(
    "normalize_crdt_spec", {"json"}, "Parse, validate, and deterministically serialize a CRDT specification.");
constexpr FunctionSpec kCrdtSpecHash = make_function(
    "crdt_spec_hash", {"json"}, "Return the deterministic SHA-256 hash of a CRDT specification.");
constexpr FunctionSpec kRequireCrdtSpecHash = make_function(
    "require_crdt_spec_hash", {"json", "peer_hash"}, "Reject a peer hash that does not match the local CRDT specification.");

}  // namespace

constinit const FunctionEntry kNormalizeCrdtSpecEntry = implemented<kNormalizeCrdtSpec, &normalize_crdt_spec>();
constinit const FunctionEntry kCrdtSpecHashEntry = implemented<kCrdtSpecHash, &crdt_spec_hash>();
constinit const FunctionEntry kRequireCrdtSpecHashEntry = implemented<kRequireCrdtSpecHash, &require_crdt_spec_hash>();

}  // namespace ww::bridge
