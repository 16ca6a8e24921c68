#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/json/ops_read.h"
#include "format/json/text_de.h"

namespace ww::crdt::reducer {

// Each record in one pass, and a record that the pass does not take alone
// read again in two steps (ops_read.h).

Result<std::vector<CrdtOp>> crdt_ops_from_json(std::string_view text) {
  return json::read_whole(text, false, [](json::TextDe& de) {
    return rec::read_list<CrdtOp>(de, [](auto& d) { return read_crdt_op(d); });
  });
}

Result<std::vector<CrdtMutation>> crdt_mutations_from_json(std::string_view text) {
  return json::read_whole(text, false, [](json::TextDe& de) {
    return rec::read_list<CrdtMutation>(de, [](auto& d) { return read_crdt_mutation(d); });
  });
}

Result<CrdtPath> crdt_path_from_json(std::string_view text) {
  return json::read_whole(text, false, [](json::TextDe& de) { return read_crdt_path(de); });
}

}  // namespace ww::crdt::reducer
