/*
 * Exposes the document's mutate, apply, member_key and compact operations on JSON text. Each
 * function parses its JSON arguments, calls the matching CrdtDocument method and returns that
 * method's result. A parse error is returned before the document is touched. Mutations and ops
 * first go through a narrower reader and reach the general decoder only when that reader returns
 * false.
 */
#include "crdt/reducer/document/json_methods.h"

#include <vector>

#include "crdt/reducer/document/compact.h"
#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/json/ops_written_read.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {

Result<std::string> mutate_json(CrdtDocument& doc, std::string_view mutations_json) {
  std::vector<CrdtMutation> plain;
  // When read_plain_mutations returns false, `plain` is discarded and crdt_mutations_from_json
  // decodes the whole text again.
  if (read_plain_mutations(mutations_json, plain)) return doc.mutate(plain);
  WW_TRY_ASSIGN(std::vector<CrdtMutation> mutations, crdt_mutations_from_json(mutations_json));
  return doc.mutate(mutations);
}

Result<std::string> apply_json(CrdtDocument& doc, std::string_view ops_json) {
  std::vector<CrdtOp> written;
  std::vector<std::string_view> texts;
  // Ops the written-form reader accepts go to apply_written together with the texts it gathered;
  // any other input takes the general decoding path.
  if (read_written_ops(ops_json, written, texts)) return doc.apply_written(written, texts);
  WW_TRY_ASSIGN(std::vector<CrdtOp> ops, crdt_ops_from_json(ops_json));
  return doc.apply(ops);
}

Result<std::string> member_key_json(const CrdtDocument& doc, std::string_view path_json, std::string_view value_json) {
  WW_TRY_ASSIGN(CrdtPath path, crdt_path_from_json(path_json));
  WW_TRY_ASSIGN(Value value, value_from_json_text(value_json));
  return doc.member_key(path, value);
}

// The frontier arrives as JSON, and the count compact returns is passed through unchanged.
Result<std::uint64_t> compact_json(CrdtDocument& doc, std::string_view frontier_json) {
  WW_TRY_ASSIGN(ReplicaCounters frontier, frontier_from_json(frontier_json));
  return doc.compact(frontier);
}

}  // namespace ww::crdt::reducer
