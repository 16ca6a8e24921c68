// One node of a document's tree in its compact form: a register held in
// place (its value and dot), or a map, set or sequence on the heap.
#pragma once

#include <cstdint>

#include "crdt/crdt_spec.h"
#include "crdt/reducer/storage/replica_table.h"
#include "crdt/reducer/storage/stored_value.h"

namespace ww::crdt::reducer {

class EntryTable;
class SequenceNode;

inline constexpr std::uint32_t kNoHandle = UINT32_MAX;

// One node: a register in place (its value and dot), or a map, set or
// sequence on the heap; or no node at all (a sequence element that no write
// has reached).
class Node {
 public:
  using Kind = CrdtPolicy::Kind;

  Node() : kind_(kAbsent) {}
  // The empty node of a kind: no value and no dot, no entries, no deletes.
  static Node empty(Kind kind);
  Node(Node&& other) noexcept;
  Node& operator=(Node&& other) noexcept;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() { release(); }

  bool present() const { return kind_ != kAbsent; }
  Kind kind() const { return static_cast<Kind>(kind_); }
  bool is(Kind k) const { return kind_ == static_cast<std::uint8_t>(k); }

  // Register only.
  const StoredValue& value() const { return value_; }
  StoredValue& value() { return value_; }
  InternedDot dot() const { return {dot_counter_, dot_replica_}; }
  void set_dot(const InternedDot& dot) {
    dot_counter_ = dot.counter;
    dot_replica_ = dot.replica;
  }

  // nullptr unless the node is of that kind.
  EntryTable* map() { return is(Kind::Map) ? table_ : nullptr; }
  const EntryTable* map() const { return is(Kind::Map) ? table_ : nullptr; }
  EntryTable* set() { return is(Kind::Set) ? table_ : nullptr; }
  const EntryTable* set() const { return is(Kind::Set) ? table_ : nullptr; }
  // A map's or a set's entries.
  EntryTable* entries() { return is(Kind::Map) || is(Kind::Set) ? table_ : nullptr; }
  const EntryTable* entries() const { return is(Kind::Map) || is(Kind::Set) ? table_ : nullptr; }
  SequenceNode* sequence() { return is(Kind::Sequence) ? sequence_ : nullptr; }
  const SequenceNode* sequence() const { return is(Kind::Sequence) ? sequence_ : nullptr; }

 private:
  static constexpr std::uint8_t kAbsent = 4;
  void release();

  union {
    StoredValue value_;  // register
    EntryTable* table_;  // map or set
    SequenceNode* sequence_;
  };
  std::uint64_t dot_counter_ = 0;
  std::uint32_t dot_replica_ = kNoReplica;
  std::uint8_t kind_;
};

}  // namespace ww::crdt::reducer
