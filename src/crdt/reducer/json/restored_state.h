// A saved state as read, in the compact form, before the checks that
// from_state makes. The one reader of saved states: it reads the text in
// one pass straight into the compact form, and takes every liberty of the
// format where it meets it (a tag that does not stand first, tables out of
// order or with repeats), with the reading errors of the general reader:
// their texts, their positions and the order of their checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/reducer/model/causal_context.h"
#include "crdt/reducer/storage/replica_table.h"
#include "crdt/reducer/storage/tree.h"
#include "crdt/sha256_text.h"
#include "format/result.h"

namespace ww::crdt::reducer {

struct RestoredState {
  struct Fingerprint {
    InternedDot dot;
    Sha256Digest digest{};
    // kDigest: `digest` holds it; otherwise the index of its 64 characters
    // after "sha256:" in `texts` (digits that are not lowercase hex).
    std::uint32_t text = kDigest;
  };
  static constexpr std::uint32_t kDigest = UINT32_MAX;

  std::uint32_t state_version = 0;
  std::string spec_hash;
  ReplicaTable replicas;
  ReplicaCounters compacted;
  std::vector<InternedDot> dots;  // the context's, ascending, each once
  std::vector<Fingerprint> fingerprints;  // ascending by dot, each once
  std::vector<std::string> texts;
  // Some fingerprint is not 71 bytes long beginning with "sha256:".
  bool bad_fingerprint = false;
  Node root;

  void add_fingerprint(const InternedDot& dot, std::string_view text);
};

// The whole text of a saved state; errors carry the reader's position.
Result<RestoredState> read_restored_state(std::string_view text);

}  // namespace ww::crdt::reducer
