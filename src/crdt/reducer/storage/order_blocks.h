// The visible order of a sequence's elements as stored: element handles in
// blocks of at most 256, the blocks under a tree of index nodes. Each index
// node holds, for each of its children, what the elements below it add up
// to (how many, how many live, how much they show), so that the position of
// an element and the element at a live position are found in O(log n), and
// an insertion touches one block and the nodes above it.
//
// Beside each handle lies one byte: the element's deletion flag and what it
// adds to the materialised value (its shown size), so that counting inside
// a block reads one byte per element.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crdt/reducer/storage/slab.h"

namespace ww::crdt::reducer {

struct Element;

inline constexpr std::uint32_t kNoBlock = UINT32_MAX;

class OrderBlocks {
 public:
  static constexpr std::uint32_t kBlockMax = 256;
  static constexpr std::uint32_t kFan = 32;

  OrderBlocks() = default;
  // Smaller blocks and index nodes (at most the defaults), so that tests
  // reach every level of the tree with few elements.
  OrderBlocks(std::uint32_t block_max, std::uint32_t fan) : block_max_(block_max), fan_(fan) {}

  // A place in the order: a block and a slot in it; past the end, no block.
  struct Cursor {
    std::uint32_t block = kNoBlock;
    std::uint32_t slot = 0;
  };
  // Sums over the elements before a place.
  struct Before {
    std::size_t index = 0;   // elements
    std::size_t live = 0;    // elements without a deletion record
    std::uint64_t shown = 0; // what they add to the materialised value
  };

  std::size_t size() const { return size_; }
  std::size_t live() const { return live_; }
  std::uint64_t shown() const { return shown_; }

  Cursor begin() const { return {first_, 0}; }
  bool at_end(Cursor c) const { return c.block == kNoBlock; }
  Cursor next(Cursor c) const {
    const Block& b = blocks_[c.block];
    if (++c.slot == b.handles.size()) {
      c.block = b.next;
      c.slot = 0;
    }
    return c;
  }
  std::uint32_t handle(Cursor c) const { return blocks_[c.block].handles[c.slot]; }
  bool deleted(Cursor c) const { return (blocks_[c.block].meta[c.slot] & kDeleted) != 0; }
  std::uint8_t shown(Cursor c) const { return blocks_[c.block].meta[c.slot] & kShownMask; }

  // The place of handle `h`, held in `block`.
  Cursor find(std::uint32_t block, std::uint32_t h) const;
  Before before(Cursor c) const;
  // The same from the sums before `from`, an earlier place in c's block.
  Before before(Cursor c, Cursor from, Before at_from) const;
  // The place of the live element at live position `index` (< live()).
  Cursor live_at(std::size_t index) const;

  // Inserts handle `h` before `c` (at the end when `c` is past it) and
  // records the block in the element.
  void insert(Cursor c, std::uint32_t h, Slab<Element>& elements);
  void push_back(std::uint32_t h, Slab<Element>& elements);
  void erase(Cursor c, Slab<Element>& elements);
  // Keeps the first `n` elements; the others leave the order.
  void truncate(std::size_t n, Slab<Element>& elements);
  void clear();

  void set_deleted(Cursor c, bool deleted);
  void set_shown(Cursor c, std::uint8_t shown);

  // Before a pass that changes many elements (laying out, setting every
  // shown size): the index nodes' sums are counted again when next read,
  // not kept in step by each change.
  void defer_sums() { sums_stale_ = true; }
  void count_sums() const;

  template <class F>
  void for_each(F&& f) const {
    for (std::uint32_t b = first_; b != kNoBlock; b = blocks_[b].next) {
      for (std::uint32_t h : blocks_[b].handles) f(h);
    }
  }

 private:
  static constexpr std::uint8_t kDeleted = 0x80;
  static constexpr std::uint8_t kShownMask = 0x7f;

  struct Sums {
    std::uint32_t size = 0;
    std::uint32_t live = 0;
    std::uint64_t shown = 0;
  };
  struct Block {
    std::vector<std::uint32_t> handles;
    std::vector<std::uint8_t> meta;
    std::uint32_t parent = kNoBlock;  // its index node; none for a lone block
    std::uint32_t at = 0;             // its place among the parent's children
    std::uint32_t prev = kNoBlock;
    std::uint32_t next = kNoBlock;
    std::uint32_t live = 0;
    std::uint64_t shown = 0;
  };
  struct Index {
    std::uint32_t parent = kNoBlock;
    std::uint32_t at = 0;
    std::uint32_t count = 0;
    std::uint32_t level = 1;  // 1: its children are blocks
    std::array<std::uint32_t, kFan> child;
    std::array<std::uint32_t, kFan> size;
    std::array<std::uint32_t, kFan> live;
    std::array<std::uint64_t, kFan> shown;
  };

  std::uint32_t& parent_of(std::uint32_t level, std::uint32_t id) {
    return level == 0 ? blocks_[id].parent : indexes_[id].parent;
  }
  std::uint32_t& at_of(std::uint32_t level, std::uint32_t id) {
    return level == 0 ? blocks_[id].at : indexes_[id].at;
  }
  std::uint32_t new_block();
  std::uint32_t new_index(std::uint32_t level);
  // Adds a change of block `b` to the sums of the nodes above it.
  void add_up(const Block& b, std::uint32_t size, std::uint32_t live, std::uint64_t shown);
  // Puts node `fresh` (of `level`: 0 a block) right after `old` under old's
  // parent; `moved` is what fresh holds that old held before.
  void link_after(std::uint32_t level, std::uint32_t old, std::uint32_t fresh, Sums moved);
  // Takes an empty node out of the tree, and its parent when that empties.
  void unlink(std::uint32_t level, std::uint32_t id);
  void split(std::uint32_t block, Slab<Element>& elements);
  void remove_block(std::uint32_t block);
  Sums count(std::uint32_t index) const;

  std::vector<Block> blocks_;
  mutable std::vector<Index> indexes_;
  std::vector<std::uint32_t> free_blocks_;
  std::vector<std::uint32_t> free_indexes_;
  std::uint32_t root_ = kNoBlock;
  std::uint32_t height_ = 0;  // 0: the root is a block
  std::uint32_t first_ = kNoBlock;
  std::uint32_t last_ = kNoBlock;
  std::size_t size_ = 0;
  std::size_t live_ = 0;
  std::uint64_t shown_ = 0;
  std::uint32_t block_max_ = kBlockMax;
  std::uint32_t fan_ = kFan;
  mutable bool sums_stale_ = false;
  // The place last found or filled: an element is mostly looked for at it or
  // just after it (the anchor of the next insertion, the next place changed).
  mutable Cursor hint_;
};

}  // namespace ww::crdt::reducer
