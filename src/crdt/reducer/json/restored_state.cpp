/*
 * Reads a saved state from text into RestoredState through StateReader. whole reads the top-level
 * fields in the order set by shapes::kState. root first tries a one-pass read of the root node
 * and, if that fails, reads the node whole and then builds it. add_fingerprint keeps each
 * fingerprint as a 32-byte digest, or as its text when the digits are not lowercase hex.
 */
#include "crdt/reducer/json/restored_state.h"

#include "crdt/reducer/json/restored_state_reader.h"
#include "format/json/tag_first.h"

namespace ww::crdt::reducer {
namespace restore {

Status StateReader::whole(TextDe& de) {
  return status_of(rec::read_fields(
      de, shapes::kState,
      rec::fields([&](auto& d) { return rec::assign(state_.state_version, rec::read_u32(d)); },
                  [&](auto& d) { return rec::assign(state_.spec_hash, rec::read_string(d)); },
                  [&](auto& d) { return context(d); }, [&](auto& d) { return fingerprints(d); },
                  [&](auto& d) { return root(d); })));
}

// The root node: in one pass while that serves, else as the general
// reader reads it (see restored_state_reader.h).
Status StateReader::root(TextDe& de) {
  json::Lexer& lex = de.lexer();
  // The mark lets a failed one-pass read rewind to the root's start, so the fallback reports the
  // general reader's error.
  const json::Lexer::Mark start = lex.mark();
  if (tag_stands_first(lex)) {
    auto one_pass = node_tag_first(de);
    if (one_pass.ok()) {
      state_.root = one_pass.take();
      return {};
    }
    // The one-pass error is dropped, and the root is read again from its start.
    lex.reset(start);
  }
  return rec::assign(state_.root, node_in_two_steps(de));
}

Result<Node> StateReader::node_tag_first(TextDe& de) {
  Node out;
  NodeFields fields;
  auto shape_of = [](std::size_t kind) -> const rec::RecordShape& { return shapes::kNodes[kind]; };
  // Called once the tag is known, so the fields are read into a node of that kind.
  auto begin = [&](std::size_t kind) { out = Node::empty(static_cast<Node::Kind>(kind)); };
  auto read = [&](std::size_t, std::size_t i, auto& d) -> Status { return node_field(out, fields, i, d); };
  WW_TRY(json::read_tag_first(de, schema::kTag, rec::variant_names(schema::kNodeTags), shape_of, begin, read));
  WW_TRY(finish(out, fields));
  return out;
}

}  // namespace restore

void RestoredState::add_fingerprint(const InternedDot& dot, std::string_view text) {
  Fingerprint f{dot, {}, kDigest};
  // On a wrong length or prefix, the entry is flagged and keeps an all-zero digest and no text.
  if (text.size() != kSha256TextSize || !text.starts_with(kSha256Prefix)) {
    bad_fingerprint = true;
    fingerprints.push_back(f);
    return;
  }
  const std::string_view digits = text.substr(kSha256Prefix.size());
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = restore::hex_value(digits[2 * i]);
    const int lo = restore::hex_value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // On the first non-hex digit, the 64 digits are kept as text, and this entry records their
      // index in `texts`.
      f.text = static_cast<std::uint32_t>(texts.size());
      texts.emplace_back(digits);
      break;
    }
    f.digest[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // A fingerprint kept as text has its partly filled digest cleared.
  if (f.text != kDigest) f.digest = {};
  fingerprints.push_back(f);
}

Result<RestoredState> read_restored_state(std::string_view text) {
  RestoredState out;
  restore::StateReader reader(out);
  WW_TRY(json::read_whole(text, false, [&](json::TextDe& de) { return reader.whole(de); }));
  return out;
}

}  // namespace ww::crdt::reducer
