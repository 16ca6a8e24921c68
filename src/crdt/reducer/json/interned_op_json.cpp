/*
 * Writes an interned operation as compact JSON: its kind's tag, then each member that the kind's
 * schema lists, written by the branch matching the member's name. Interned dots and ids take their
 * written form from the replica table, while paths, keys, values and value lists use the ordinary
 * writers.
 */
#include "crdt/reducer/json/interned_op_json.h"

#include <cstddef>
#include <tuple>

#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/model/schema.h"
#include "format/json/json_writer.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {

void write_interned_op(const InternedOp& op, const ReplicaTable& replicas, std::string& out) {
  using schema::Name;
  // with_kind turns the run-time kind into a compile-time index k, so the member list and every
  // branch below are chosen statically.
  schema::with_kind<schema::OpMembers>(static_cast<std::size_t>(op.kind), [&](auto k) {
    out.append(schema::kTagged<schema::kOpTags, k>);
    schema::append_members<std::tuple_element_t<k, schema::OpMembers>, true>(out, [&](auto n) {
      constexpr Name kName = decltype(n)::value;
      if constexpr (kName == Name::Dot) {
        replicas.write(op.dot, out);
      } else if constexpr (kName == Name::Path) {
        write_crdt_path(*op.wire_path, out);
      } else if constexpr (kName == Name::Key) {
        json::append_str(*op.key, out);
      } else if constexpr (kName == Name::Value) {
        write_value_json(*op.value, out);
      } else if constexpr (kName == Name::Removed) {
        write_interned_list(op.removed, replicas, out);
      } else if constexpr (kName == Name::After) {
        write_interned_or_null(op.after, replicas, out);
      } else if constexpr (kName == Name::Values) {
        write_list(*op.values, write_value_json, out);
      } else {
        // A member name with no branch above fails to compile here, so any new member in OpMembers
        // needs its own writer.
        static_assert(kName == Name::Ids);
        write_interned_list(op.ids, replicas, out);
      }
    });
  });
}

}  // namespace ww::crdt::reducer
