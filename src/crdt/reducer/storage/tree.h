// A document's node tree in its compact form: replicas interned, registers
// held in place, map entries, set members and sequence elements in slabs at
// stable addresses with sorted indexes, and the visible order of every
// sequence kept with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "crdt/crdt_spec.h"
#include "crdt/reducer/storage/interned_dot_set.h"
#include "crdt/reducer/storage/node.h"
#include "crdt/reducer/storage/replica_table.h"
#include "crdt/reducer/storage/sequence.h"
#include "crdt/reducer/storage/slab.h"
#include "crdt/reducer/storage/sorted_blocks.h"
#include "crdt/reducer/storage/stored_value.h"

namespace ww::crdt::reducer {

// A map entry or a set member.
struct Entry {
  std::string key;  // the map key, or the member key
  Node node;
  InternedDotSet dots;         // map: operations that wrote the entry or below it; set: the adds
  InternedDotSet removed;      // dots that removals of the entry declared removed
  InternedDotSet removal_ops;  // the dots of those removals
};

// The entries of a map or the members of a set, by key.
class EntryTable {
 public:
  std::size_t size() const { return order_.size(); }
  Entry* find(std::string_view key);
  const Entry* find(std::string_view key) const;
  // The entry of `key`, created with the empty node of `kind` when missing;
  // true when created.
  std::pair<Entry*, bool> find_or_add(std::string_view key, Node::Kind kind);
  // Appends an entry whose key sorts after every key held (building in order).
  Entry& push_back(std::string key, Node node);
  // Removes the entry of `key`, which must be the latest one created.
  void erase_latest(std::string_view key);
  // Removes the entries for which pred(entry) holds; their number.
  template <class Pred>
  std::size_t erase_if(Pred&& pred);

  // Calls f(entry) in ascending key order.
  template <class F>
  void for_each(F&& f) {
    for (std::uint32_t h : order_) f(slab_[h]);
  }
  template <class F>
  void for_each(F&& f) const {
    for (std::uint32_t h : order_) f(slab_[h]);
  }

 private:
  SortedBlocks<std::uint32_t>::Pos lower_bound(std::string_view key) const;

  Slab<Entry> slab_;
  SortedBlocks<std::uint32_t> order_;  // handles in ascending key order
};

template <class Pred>
std::size_t EntryTable::erase_if(Pred&& pred) {
  // pred is asked once per entry (it may be costly), and nothing is
  // allocated while it holds for none.
  std::size_t first = 0;
  for (std::uint32_t h : order_) {
    if (pred(slab_[h])) break;
    ++first;
  }
  if (first == order_.size()) return 0;
  // Rebuild both, keeping the survivors in key order.
  Slab<Entry> kept;
  SortedBlocks<std::uint32_t> order;
  std::size_t i = 0;
  std::size_t n = 0;
  for (std::uint32_t h : order_) {
    const bool doomed = i == first || (i > first && pred(slab_[h]));
    ++i;
    if (doomed) {
      ++n;
      continue;
    }
    order.push_back(kept.push(std::move(slab_[h])));
  }
  slab_ = std::move(kept);
  order_ = std::move(order);
  return n;
}

}  // namespace ww::crdt::reducer
