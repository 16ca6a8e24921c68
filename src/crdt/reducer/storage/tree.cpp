/*
 * Builds and tears down the nodes of the compact tree, and keeps map and set entries sorted by
 * key. A Node owns one payload chosen by kind_: a register's StoredValue built in place, or a heap
 * EntryTable or SequenceNode. Moves hand that payload over and leave the source absent, and
 * release frees it through the same switch. EntryTable keeps its entries in a slab addressed by
 * handle, plus an index of handles in key order that lookups and inserts search with lower_bound.
 */
#include "crdt/reducer/storage/tree.h"

#include <new>

#include "crdt/invariant.h"

namespace ww::crdt::reducer {

Node Node::empty(Kind kind) {
  Node n;
  switch (kind) {
    // The StoredValue is constructed in place, so its lifetime follows kind_ and is ended
    // explicitly in release.
    case Kind::Register: new (&n.value_) StoredValue(); break;
    case Kind::Map:
    case Kind::Set: n.table_ = new EntryTable(); break;
    case Kind::Sequence: n.sequence_ = new SequenceNode(); break;
  }
  n.kind_ = static_cast<std::uint8_t>(kind);
  return n;
}

Node::Node(Node&& other) noexcept
    : dot_counter_(other.dot_counter_), dot_replica_(other.dot_replica_), kind_(other.kind_) {
  switch (kind_) {
    case static_cast<std::uint8_t>(Kind::Register):
      new (&value_) StoredValue(std::move(other.value_));
      // The moved-from StoredValue is destroyed here because marking the source absent below keeps
      // its release from destroying it later.
      other.value_.~StoredValue();
      break;
    case static_cast<std::uint8_t>(Kind::Map):
    case static_cast<std::uint8_t>(Kind::Set): table_ = other.table_; break;
    case static_cast<std::uint8_t>(Kind::Sequence): sequence_ = other.sequence_; break;
    default: break;
  }
  // The heap parts now belong here.
  other.kind_ = kAbsent;
  other.dot_replica_ = kNoReplica;
  other.dot_counter_ = 0;
}

Node& Node::operator=(Node&& other) noexcept {
  // Without this check, release would free the very payload about to be moved in.
  if (this != &other) {
    release();
    // Rebuilds this object in place through the move constructor; release has already freed the
    // old payload.
    new (this) Node(std::move(other));
  }
  return *this;
}

void Node::release() {
  switch (kind_) {
    case static_cast<std::uint8_t>(Kind::Register): value_.~StoredValue(); break;
    case static_cast<std::uint8_t>(Kind::Map):
    case static_cast<std::uint8_t>(Kind::Set): delete table_; break;
    case static_cast<std::uint8_t>(Kind::Sequence): delete sequence_; break;
    default: break;
  }
  // Resetting to absent makes a second release, or the release of a moved-from node, do nothing.
  kind_ = kAbsent;
  dot_replica_ = kNoReplica;
  dot_counter_ = 0;
}

// ---- EntryTable ----

SortedBlocks<std::uint32_t>::Pos EntryTable::lower_bound(std::string_view key) const {
  return order_.lower_bound([&](std::uint32_t h) { return std::string_view(slab_[h].key) < key; });
}

Entry* EntryTable::find(std::string_view key) {
  auto p = lower_bound(key);
  if (order_.at_end(p)) return nullptr;
  Entry& e = slab_[order_.at(p)];
  return e.key == key ? &e : nullptr;
}

const Entry* EntryTable::find(std::string_view key) const { return const_cast<EntryTable*>(this)->find(key); }

std::pair<Entry*, bool> EntryTable::find_or_add(std::string_view key, Node::Kind kind) {
  auto p = lower_bound(key);
  if (!order_.at_end(p)) {
    Entry& e = slab_[order_.at(p)];
    if (e.key == key) return {&e, false};
  }
  const std::uint32_t h = slab_.push(Entry{std::string(key), Node::empty(kind), {}, {}, {}});
  // With keys "a" and "c", adding "b" finds the position of "c" and inserts the new handle there,
  // giving a, b, c; the handle itself is the slab's newest.
  order_.insert(p, h);
  return {&slab_[h], true};
}

Entry& EntryTable::push_back(std::string key, Node node) {
  const std::uint32_t h = slab_.push(Entry{std::move(key), std::move(node), {}, {}, {}});
  order_.push_back(h);
  return slab_[h];
}

void EntryTable::erase_latest(std::string_view key) {
  auto p = lower_bound(key);
  // Only the handle pushed last can be popped off the slab, so the entry found must hold the
  // slab's final handle, which is size() - 1.
  if (order_.at_end(p) || order_.at(p) + 1 != slab_.size()) broken_invariant("undoing an entry out of order");
  order_.erase(p);
  slab_.pop();
}

}  // namespace ww::crdt::reducer
