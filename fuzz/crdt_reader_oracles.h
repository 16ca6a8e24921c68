// Differential oracles for the direct (one-pass) readers of the CRDT
// document: a direct reader may decline any text, but whatever it accepts
// the general reader must read to the same result.
//   - saved states: read_restored_state_fast against read_restored_state;
//   - operations: the written-form reader (read_written_ops) and the
//     tag-first reader (ops_fast_read.h) against the two-step reader, and
//     each text the written-form reader hands out is the operation's written
//     form, since its fingerprint is taken over that text;
//   - mutations: read_plain_mutations and the tag-first reader against the
//     two-step reader.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/reducer/json/ops_fast_read.h"
#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/json/ops_read.h"
#include "crdt/reducer/json/ops_written_read.h"
#include "crdt/reducer/json/restored_state.h"
#include "crdt/reducer/json/tree_wire.h"
#include "format/json/text_de.h"
#include "fuzz_support.h"

namespace ww::fuzz {

// A restored state as text, independent of the order in which its replicas
// were interned, so that two readers' results compare.
inline std::string describe_restored_state(const crdt::reducer::RestoredState& s) {
  std::string out = std::to_string(s.state_version) + " " + s.spec_hash + " compacted:";
  for (const auto& [replica, counter] : s.compacted) out += replica + "=" + std::to_string(counter) + ",";
  out += " dots:";
  for (const auto& d : s.dots) s.replicas.write(d, out);
  out += " fingerprints:";
  for (const auto& f : s.fingerprints) {
    s.replicas.write(f.dot, out);
    if (f.text == crdt::reducer::RestoredState::kDigest) {
      for (unsigned char b : f.digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
      }
    } else {
      out += "text:" + s.texts.at(f.text);
    }
  }
  out += s.bad_fingerprint ? " bad" : " good";
  out += " root:";
  crdt::reducer::write_node(s.root, s.replicas, out);
  return out;
}

inline void check_state_readers(std::string_view text) {
  crdt::reducer::RestoredState fast;
  if (!crdt::reducer::read_restored_state_fast(text, fast)) return;
  auto general = crdt::reducer::read_restored_state(text);
  WW_FUZZ_CHECK(general.ok(), "the direct state reader accepts what the general one refuses", text,
                general.error().text());
  const std::string a = describe_restored_state(fast);
  const std::string b = describe_restored_state(*general);
  WW_FUZZ_CHECK(a == b, "the direct and general state readers disagree", a, b);
}

template <class Record, class Read>
Result<std::vector<Record>> read_json_list(std::string_view text, Read read) {
  return json::read_whole(text, false,
                          [&](json::TextDe& de) { return rec::read_list<Record>(de, [&](auto& d) { return read(d); }); });
}

// What the tag-first reader accepts, the two-step reader reads alike.
template <class Record>
void check_one_pass(std::string_view text, const Result<std::vector<Record>>& general,
                    const Result<std::vector<Record>>& one_pass) {
  if (!one_pass.ok()) return;
  WW_FUZZ_CHECK(general.ok(), "the one-pass reader accepts what the two-step reader refuses", text,
                general.error().text());
  WW_FUZZ_CHECK(*one_pass == *general, "the one-pass and two-step readers disagree", text);
}

inline void check_ops_readers(std::string_view text) {
  using namespace crdt::reducer;
  auto general = read_json_list<CrdtOp>(text, [](auto& d) { return read_crdt_op(d); });
  check_one_pass(text, general, read_json_list<CrdtOp>(text, [](auto& d) { return read_crdt_op_one_pass(d); }));
  std::vector<CrdtOp> written;
  std::vector<std::string_view> texts;
  if (!read_written_ops(text, written, texts)) return;
  WW_FUZZ_CHECK(general.ok(), "the written-form operation reader accepts what the general one refuses", text,
                general.error().text());
  WW_FUZZ_CHECK(written == *general, "the written-form and general operation readers disagree", text);
  WW_FUZZ_CHECK(texts.size() == written.size(), "the written-form reader's texts do not match its operations", text);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string again = crdt_op_to_json(written[i]);
    WW_FUZZ_CHECK(texts[i] == again, "an operation's text is not its written form", texts[i], again);
  }
}

inline void check_mutation_readers(std::string_view text) {
  using namespace crdt::reducer;
  auto general = read_json_list<CrdtMutation>(text, [](auto& d) { return read_crdt_mutation(d); });
  check_one_pass(text, general,
                 read_json_list<CrdtMutation>(text, [](auto& d) { return read_crdt_mutation_one_pass(d); }));
  std::vector<CrdtMutation> plain;
  if (!read_plain_mutations(text, plain)) return;
  WW_FUZZ_CHECK(general.ok(), "the plain mutation reader accepts what the general one refuses", text,
                general.error().text());
  WW_FUZZ_CHECK(plain == *general, "the plain and general mutation readers disagree", text);
}

}  // namespace ww::fuzz
