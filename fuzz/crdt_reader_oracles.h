// Differential oracles for the readers of the CRDT document that take a
// faster road than the general reader's records:
//   - saved states: the reader straight into the compact form against the
//     record road (read_restored_state_by_records): the same state, or the
//     same error text with the same position;
//   - operations and mutations: the general reader with its one-pass mode
//     against its two steps alone: the same records or the same error; the
//     direct reader of the written form (read_written_ops) may decline any
//     text, but what it accepts the general reader reads alike, and each
//     text it hands out is the operation's written form, since its
//     fingerprint is taken over that text; read_plain_mutations likewise.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/json/ops_read.h"
#include "crdt/reducer/json/ops_written_read.h"
#include "crdt/reducer/json/restored_state.h"
#include "crdt/reducer/json/saved_state_write.h"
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
  auto production = crdt::reducer::read_restored_state(text);
  auto records = crdt::reducer::read_restored_state_by_records(text);
  WW_FUZZ_CHECK(production.ok() == records.ok(), "the state reader and the record road disagree on success", text,
                production.ok() ? records.error().text() : production.error().text());
  if (!production.ok()) {
    WW_FUZZ_CHECK(production.error().text() == records.error().text(),
                  "the state reader and the record road give different errors", production.error().text(),
                  records.error().text());
    return;
  }
  const std::string a = describe_restored_state(*production);
  const std::string b = describe_restored_state(*records);
  WW_FUZZ_CHECK(a == b, "the state reader and the record road disagree", a, b);
}

template <class Record, class Read>
Result<std::vector<Record>> read_json_list(std::string_view text, Read read) {
  return json::read_whole(text, false,
                          [&](json::TextDe& de) { return rec::read_list<Record>(de, [&](auto& d) { return read(d); }); });
}

// The general reader with its one-pass mode reads as its two steps alone.
template <class Record>
void check_one_pass(std::string_view text, const Result<std::vector<Record>>& two_steps,
                    const Result<std::vector<Record>>& with_one_pass) {
  WW_FUZZ_CHECK(with_one_pass.ok() == two_steps.ok(), "the one-pass mode and the two steps disagree on success",
                text, with_one_pass.ok() ? two_steps.error().text() : with_one_pass.error().text());
  if (!two_steps.ok()) {
    WW_FUZZ_CHECK(with_one_pass.error().text() == two_steps.error().text(),
                  "the one-pass mode and the two steps give different errors", with_one_pass.error().text(),
                  two_steps.error().text());
    return;
  }
  WW_FUZZ_CHECK(*with_one_pass == *two_steps, "the one-pass mode and the two steps disagree", text);
}

inline void check_ops_readers(std::string_view text) {
  using namespace crdt::reducer;
  auto general = read_json_list<CrdtOp>(text, [](auto& d) { return read_crdt_op_in_two_steps(d); });
  check_one_pass(text, general, read_json_list<CrdtOp>(text, [](auto& d) { return read_crdt_op(d); }));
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
  auto general = read_json_list<CrdtMutation>(text, [](auto& d) { return read_crdt_mutation_in_two_steps(d); });
  check_one_pass(text, general, read_json_list<CrdtMutation>(text, [](auto& d) { return read_crdt_mutation(d); }));
  std::vector<CrdtMutation> plain;
  if (!read_plain_mutations(text, plain)) return;
  WW_FUZZ_CHECK(general.ok(), "the plain mutation reader accepts what the general one refuses", text,
                general.error().text());
  WW_FUZZ_CHECK(plain == *general, "the plain and general mutation readers disagree", text);
}

}  // namespace ww::fuzz
