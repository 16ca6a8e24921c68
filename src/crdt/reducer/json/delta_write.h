// The delta of an applied operation, written straight from the interned
// operation: the written form of CrdtDelta.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "crdt/reducer/json/interned_op_json.h"
#include "crdt/reducer/json/ops_json.h"
#include "crdt/reducer/model/schema.h"
#include "crdt/reducer/storage/interned_op.h"
#include "crdt/reducer/storage/replica_table.h"
#include "format/json/json_writer.h"
#include "format/result.h"
#include "value/value_json.h"

namespace ww::crdt::reducer {

// Appends the delta of `op`: its path, key and value as the operation
// gives them, but for an added member the key it received (`member_key`);
// an insert's elements each with its identifier and the value that
// write_value(i, id, out) appends for element i (what it materialises to).
// On an error of write_value, what was appended is to be dropped.
template <class WriteValue>
[[gnu::flatten]] Status write_interned_delta(const InternedOp& op, std::string_view member_key, const ReplicaTable& replicas,
                             WriteValue&& write_value, std::string& out) {
  using schema::Name;
  Status status;
  schema::with_kind<schema::DeltaMembers>(static_cast<std::size_t>(op.kind), [&](auto k) {
    out.append(schema::kTagged<schema::kOpTags, k>);
    schema::append_members<std::tuple_element_t<k, schema::DeltaMembers>, true>(out, [&](auto n) {
      constexpr Name kName = decltype(n)::value;
      if constexpr (kName == Name::Path) {
        write_crdt_path(*op.wire_path, out);
      } else if constexpr (kName == Name::Key) {
        json::append_str(op.kind == CrdtOp::Kind::SetAdd ? member_key : std::string_view(*op.key), out);
      } else if constexpr (kName == Name::Value) {
        write_value_json(*op.value, out);
      } else if constexpr (kName == Name::After) {
        write_interned_or_null(op.after, replicas, out);
      } else if constexpr (kName == Name::Elements) {
        out.push_back('[');
        for (std::size_t i = 0; i < op.values->size() && status.ok(); ++i) {
          const InternedElementId id{op.dot.counter, op.dot.replica, static_cast<std::uint32_t>(i)};
          if (i != 0) out.push_back(',');
          schema::append_members<schema::DeltaElementMembers>(out, [&](auto m) {
            if constexpr (decltype(m)::value == Name::Id) {
              replicas.write(id, out);
            } else {
              if (status.ok()) status = write_value(i, id, out);
            }
          });
        }
        out.push_back(']');
      } else {
        static_assert(kName == Name::Ids);
        write_interned_list(op.ids, replicas, out);
      }
    });
  });
  return status;
}

}  // namespace ww::crdt::reducer
