/*
 * Keeps the handles of a sequence's elements in order, in a linked chain of blocks of at most
 * block_max_ handles. Beside each handle is a meta byte whose high bit marks deletion and whose
 * low seven bits hold a shown size. Above the blocks sits a tree of Index nodes with up to fan_
 * children; each entry caches its child's size, live count and shown total, so before() turns a
 * cursor into counts and live_at() a live position into a cursor without a full scan. Each edit
 * updates its block, the totals and, through add_up, every entry above; while sums_stale_ is set,
 * count_sums instead rebuilds the entries before the next read. Freed blocks and index nodes go to
 * free lists for reuse, and each element records its block, so find searches only that block.
 */
#include "crdt/reducer/storage/order_blocks.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crdt/invariant.h"
#include "crdt/reducer/storage/sequence.h"

namespace ww::crdt::reducer {
namespace {

struct MetaSums {
  std::uint32_t live = 0;
  std::uint64_t shown = 0;
};

// The live elements and the shown sizes of slots [from, to) of a block.
MetaSums sum_meta(const std::vector<std::uint8_t>& meta, std::size_t from, std::size_t to) {
  MetaSums out;
  std::size_t s = from;
#if defined(__SSE2__)
  // Sixteen at a time: the deletion flags are the high bits, the shown
  // sizes the rest.
  const __m128i low = _mm_set1_epi8(0x7f);
  // _mm_sad_epu8 against zero adds the sixteen masked bytes into two 64-bit halves, eight bytes
  // each. _mm_movemask_epi8 gathers the sixteen high bits, so their popcount is the deleted count;
  // sixteen slots with three flags give live 13.
  __m128i shown = _mm_setzero_si128();
  std::uint32_t deleted = 0;
  for (; s + 16 <= to; s += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(meta.data() + s));
    deleted += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(v))));
    shown = _mm_add_epi64(shown, _mm_sad_epu8(_mm_and_si128(v, low), _mm_setzero_si128()));
  }
  // Every slot the vector loop covered is live unless flagged.
  out.live = static_cast<std::uint32_t>(s - from) - deleted;
  out.shown = static_cast<std::uint64_t>(_mm_cvtsi128_si64(shown)) +
              static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(shown, shown)));
#endif
  for (; s < to; ++s) {
    const std::uint8_t m = meta[s];
    // >> binds tighter than ^, so this is 1 for a live slot; a byte of 0x85 adds 0 to live and 5
    // to shown.
    out.live += m >> 7 ^ 1;
    out.shown += m & 0x7f;
  }
  return out;
}

// A decrease, as the unsigned amount that adding wraps round to it.
std::uint32_t less32(std::uint32_t n) { return 0u - n; }
// Adding 0 - n wraps to a subtraction of n, so add_up can take decreases through unsigned
// parameters; less32(1) is 0xFFFFFFFF.
std::uint64_t less64(std::uint64_t n) { return 0u - n; }

}  // namespace

void OrderBlocks::clear() {
  blocks_.clear();
  indexes_.clear();
  free_blocks_.clear();
  free_indexes_.clear();
  // The free lists are cleared too, since their ids refer to the cleared vectors.
  root_ = first_ = last_ = kNoBlock;
  height_ = 0;
  size_ = live_ = 0;
  shown_ = 0;
  sums_stale_ = false;
  hint_ = {};
}

std::uint32_t OrderBlocks::new_block() {
  if (!free_blocks_.empty()) {
    const std::uint32_t id = free_blocks_.back();
    free_blocks_.pop_back();
    Block& b = blocks_[id];  // empty, its storage kept
    b.parent = b.prev = b.next = kNoBlock;
    b.at = b.live = 0;
    b.shown = 0;
    return id;
  }
  blocks_.emplace_back();
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

std::uint32_t OrderBlocks::new_index(std::uint32_t level) {
  std::uint32_t id;
  if (!free_indexes_.empty()) {
    id = free_indexes_.back();
    free_indexes_.pop_back();
  } else {
    indexes_.emplace_back();
    id = static_cast<std::uint32_t>(indexes_.size() - 1);
  }
  Index& x = indexes_[id];
  x.parent = kNoBlock;
  // The child arrays are left as they are: with count 0, no entry is read.
  x.at = x.count = 0;
  x.level = level;
  return id;
}

void OrderBlocks::add_up(const Block& b, std::uint32_t size, std::uint32_t live, std::uint64_t shown) {
  // While stale, count_sums rebuilds every entry, so updating them here would be wasted.
  if (sums_stale_) return;
  std::uint32_t at = b.at;
  // Walks from the block's parent to the root. at is the slot of the node just below within p,
  // which is where the deltas land.
  for (std::uint32_t p = b.parent; p != kNoBlock;) {
    Index& x = indexes_[p];
    x.size[at] += size;
    x.live[at] += live;
    x.shown[at] += shown;
    at = x.at;
    p = x.parent;
  }
}

// Puts fresh right after old among the children of old's parent at `level`. moved is what fresh
// took from old: its sums go to fresh's entry and come off old's.
void OrderBlocks::link_after(std::uint32_t level, std::uint32_t old, std::uint32_t fresh, Sums moved) {
  if (parent_of(level, old) == kNoBlock) {
    // `old` is the root: a new root above both.
    const std::uint32_t r = new_index(level + 1);
    Index& x = indexes_[r];
    x.count = 2;
    x.child[0] = old;
    x.child[1] = fresh;
    x.size[0] = static_cast<std::uint32_t>(size_) - moved.size;
    x.live[0] = static_cast<std::uint32_t>(live_) - moved.live;
    x.shown[0] = shown_ - moved.shown;
    x.size[1] = moved.size;
    x.live[1] = moved.live;
    x.shown[1] = moved.shown;
    parent_of(level, old) = r;
    at_of(level, old) = 0;
    parent_of(level, fresh) = r;
    at_of(level, fresh) = 1;
    root_ = r;
    height_ = level + 1;
    return;
  }
  if (indexes_[parent_of(level, old)].count == fan_) {
    // A full parent gives its upper half to a new node beside it.
    const std::uint32_t p = parent_of(level, old);
    const std::uint32_t q = new_index(level + 1);
    Index& full = indexes_[p];
    Index& half = indexes_[q];
    // With fan_ 8, children 4 to 7 move to slots 0 to 3 of q. q then goes in after p one level up,
    // carrying their sums.
    const std::uint32_t keep = fan_ / 2;
    Sums gone;
    for (std::uint32_t i = keep; i < fan_; ++i) {
      const std::uint32_t j = i - keep;
      half.child[j] = full.child[i];
      half.size[j] = full.size[i];
      half.live[j] = full.live[i];
      half.shown[j] = full.shown[i];
      gone.size += full.size[i];
      gone.live += full.live[i];
      gone.shown += full.shown[i];
      parent_of(level, half.child[j]) = q;
      at_of(level, half.child[j]) = j;
    }
    half.count = fan_ - keep;
    full.count = keep;
    link_after(level + 1, p, q, gone);
  }
  // Read again, because the split may have moved old into the new node.
  const std::uint32_t p = parent_of(level, old);
  Index& x = indexes_[p];
  const std::uint32_t i = at_of(level, old) + 1;
  // Shifts the entries after old one slot to the right to open slot i, renumbering each shifted
  // child.
  for (std::uint32_t j = x.count; j > i; --j) {
    x.child[j] = x.child[j - 1];
    x.size[j] = x.size[j - 1];
    x.live[j] = x.live[j - 1];
    x.shown[j] = x.shown[j - 1];
    at_of(level, x.child[j]) = j;
  }
  ++x.count;
  x.child[i] = fresh;
  x.size[i] = moved.size;
  x.live[i] = moved.live;
  x.shown[i] = moved.shown;
  x.size[i - 1] -= moved.size;
  x.live[i - 1] -= moved.live;
  x.shown[i - 1] -= moved.shown;
  parent_of(level, fresh) = p;
  at_of(level, fresh) = i;
}

void OrderBlocks::unlink(std::uint32_t level, std::uint32_t id) {
  const std::uint32_t p = parent_of(level, id);
  // Index nodes return to their free list here; blocks are freed by remove_block.
  if (level != 0) free_indexes_.push_back(id);
  // id was the root, so the tree is now empty.
  if (p == kNoBlock) {
    root_ = kNoBlock;
    height_ = 0;
    return;
  }
  Index& x = indexes_[p];
  for (std::uint32_t j = at_of(level, id); j + 1 < x.count; ++j) {
    x.child[j] = x.child[j + 1];
    x.size[j] = x.size[j + 1];
    x.live[j] = x.live[j + 1];
    x.shown[j] = x.shown[j + 1];
    at_of(level, x.child[j]) = j;
  }
  // A parent with no children left is removed from its own parent in turn.
  if (--x.count == 0) {
    unlink(level + 1, p);
    return;
  }
  // A root left with one child gives way to it.
  while (height_ != 0 && indexes_[root_].count == 1) {
    const std::uint32_t child = indexes_[root_].child[0];
    free_indexes_.push_back(root_);
    --height_;
    parent_of(height_, child) = kNoBlock;
    at_of(height_, child) = 0;
    root_ = child;
  }
}

void OrderBlocks::remove_block(std::uint32_t id) {
  // Unhooks the block from the chain, moving first_ or last_ when it is at an end, then removes it
  // from the tree.
  Block& b = blocks_[id];
  (b.prev != kNoBlock ? blocks_[b.prev].next : first_) = b.next;
  (b.next != kNoBlock ? blocks_[b.next].prev : last_) = b.prev;
  unlink(0, id);
  free_blocks_.push_back(id);
}

void OrderBlocks::push_back(std::uint32_t h, Slab<Element>& elements) {
  // The first block is the root itself, at height 0.
  if (last_ == kNoBlock) {
    const std::uint32_t id = new_block();
    first_ = last_ = root_ = id;
    height_ = 0;
  } else if (blocks_[last_].handles.size() == block_max_) {
    const std::uint32_t id = new_block();
    blocks_[last_].next = id;
    blocks_[id].prev = last_;
    // Zero sums, because the new block is empty; the element's counts arrive through add_up below.
    link_after(0, last_, id, Sums{});
    last_ = id;
  }
  Block& b = blocks_[last_];
  Element& e = elements[h];
  e.block = last_;
  b.handles.push_back(h);
  // A new slot's shown size starts at 0, so the shown totals are unchanged here.
  b.meta.push_back(e.deleted ? kDeleted : 0);
  const std::uint32_t live = e.deleted ? 0 : 1;
  b.live += live;
  ++size_;
  live_ += live;
  add_up(b, 1, live, 0);
  hint_ = Cursor{last_, static_cast<std::uint32_t>(b.handles.size() - 1)};
}

void OrderBlocks::insert(Cursor c, std::uint32_t h, Slab<Element>& elements) {
  // An end cursor appends to the last block if it has room; otherwise push_back opens a new block.
  if (at_end(c)) {
    if (last_ == kNoBlock || blocks_[last_].handles.size() == block_max_) {
      push_back(h, elements);
      return;
    }
    c = Cursor{last_, static_cast<std::uint32_t>(blocks_[last_].handles.size())};
  }
  Block& b = blocks_[c.block];
  Element& e = elements[h];
  e.block = c.block;
  b.handles.insert(b.handles.begin() + c.slot, h);
  b.meta.insert(b.meta.begin() + c.slot, e.deleted ? kDeleted : 0);
  const std::uint32_t live = e.deleted ? 0 : 1;
  b.live += live;
  ++size_;
  live_ += live;
  add_up(b, 1, live, 0);
  // split adds a block, so the block is read again through blocks_ below instead of through b.
  if (b.handles.size() > block_max_) split(c.block, elements);
  const std::uint32_t in_lower = static_cast<std::uint32_t>(blocks_[c.block].handles.size());
  // If the element moved to the upper block, its slot drops by the count left in the lower one.
  // With a block_max_ of 8, an insert at slot 6 of a full block makes 9 handles; the split keeps
  // 4, so the element sits at slot 2 of the new block.
  hint_ = e.block == c.block ? c : Cursor{e.block, c.slot - in_lower};
}

void OrderBlocks::split(std::uint32_t id, Slab<Element>& elements) {
  const std::uint32_t fresh = new_block();
  Block& lower = blocks_[id];
  Block& upper = blocks_[fresh];
  // The lower block keeps the first half, rounded down, and the upper block takes the rest.
  const std::size_t half = lower.handles.size() / 2;
  upper.handles.assign(lower.handles.begin() + static_cast<std::ptrdiff_t>(half), lower.handles.end());
  upper.meta.assign(lower.meta.begin() + static_cast<std::ptrdiff_t>(half), lower.meta.end());
  lower.handles.resize(half);
  lower.meta.resize(half);
  for (std::uint32_t h : upper.handles) elements[h].block = fresh;
  // Only the moved slots are summed; the lower block's counts become its old ones minus these.
  const MetaSums moved = sum_meta(upper.meta, 0, upper.meta.size());
  upper.live = moved.live;
  upper.shown = moved.shown;
  lower.live -= moved.live;
  lower.shown -= moved.shown;
  upper.prev = id;
  upper.next = lower.next;
  (lower.next != kNoBlock ? blocks_[lower.next].prev : last_) = fresh;
  lower.next = fresh;
  // The new block's entry takes these sums off id's entry in the tree.
  link_after(0, id, fresh, Sums{static_cast<std::uint32_t>(upper.handles.size()), moved.live, moved.shown});
}

void OrderBlocks::erase(Cursor c, Slab<Element>& elements) {
  Block& b = blocks_[c.block];
  // The element is marked as being in no block.
  elements[b.handles[c.slot]].block = kNoBlock;
  const std::uint8_t m = b.meta[c.slot];
  b.handles.erase(b.handles.begin() + c.slot);
  b.meta.erase(b.meta.begin() + c.slot);
  const std::uint32_t live = (m & kDeleted) != 0 ? 0 : 1;
  const std::uint64_t shown = m & kShownMask;
  b.live -= live;
  b.shown -= shown;
  --size_;
  live_ -= live;
  shown_ -= shown;
  add_up(b, less32(1), less32(live), less64(shown));
  // An emptied block leaves both the chain and the tree.
  if (b.handles.empty()) remove_block(c.block);
}

void OrderBlocks::truncate(std::size_t n, Slab<Element>& elements) {
  // Each pass drops the tail of the last block, or all of it. With size 10 and n 7, a last block
  // of 2 drops both handles, then 1 more goes from the block before.
  while (size_ > n) {
    const std::uint32_t id = last_;
    Block& b = blocks_[id];
    const std::size_t drop = std::min(b.handles.size(), size_ - n);
    const std::size_t keep = b.handles.size() - drop;
    const MetaSums gone = sum_meta(b.meta, keep, b.meta.size());
    for (std::size_t s = keep; s < b.handles.size(); ++s) elements[b.handles[s]].block = kNoBlock;
    b.handles.resize(keep);
    b.meta.resize(keep);
    b.live -= gone.live;
    b.shown -= gone.shown;
    size_ -= drop;
    live_ -= gone.live;
    shown_ -= gone.shown;
    add_up(b, less32(static_cast<std::uint32_t>(drop)), less32(gone.live), less64(gone.shown));
    if (keep == 0) remove_block(id);
  }
}

void OrderBlocks::set_deleted(Cursor c, bool deleted) {
  Block& b = blocks_[c.block];
  std::uint8_t& m = b.meta[c.slot];
  // Nothing changes when the flag already matches, so the counts are never adjusted twice.
  if (((m & kDeleted) != 0) == deleted) return;
  m ^= kDeleted;
  const std::uint32_t change = deleted ? less32(1) : 1;
  b.live += change;
  live_ += deleted ? -1 : 1;
  add_up(b, 0, change, 0);
}

void OrderBlocks::set_shown(Cursor c, std::uint8_t shown) {
  Block& b = blocks_[c.block];
  std::uint8_t& m = b.meta[c.slot];
  // A smaller shown size wraps to an unsigned decrease, which the additions below apply. shown is
  // expected to fit in kShownMask, leaving the deletion bit as it was.
  const std::uint64_t change = std::uint64_t{shown} - (m & kShownMask);
  b.shown += change;
  shown_ += change;
  m = static_cast<std::uint8_t>((m & kDeleted) | shown);
  add_up(b, 0, 0, change);
}

OrderBlocks::Sums OrderBlocks::count(std::uint32_t id) const {
  // Rebuilds every entry below id from the blocks' own counts and returns id's total; the cached
  // entries are rewritten from this const method.
  Index& x = indexes_[id];
  Sums total;
  for (std::uint32_t i = 0; i < x.count; ++i) {
    Sums s;
    if (x.level == 1) {
      const Block& b = blocks_[x.child[i]];
      s = Sums{static_cast<std::uint32_t>(b.handles.size()), b.live, b.shown};
    } else {
      s = count(x.child[i]);
    }
    x.size[i] = s.size;
    x.live[i] = s.live;
    x.shown[i] = s.shown;
    total.size += s.size;
    total.live += s.live;
    total.shown += s.shown;
  }
  return total;
}

void OrderBlocks::count_sums() const {
  if (!sums_stale_) return;
  // At height 0 the root is a block, which has no entries to rebuild.
  if (height_ != 0) count(root_);
  sums_stale_ = false;
}

OrderBlocks::Cursor OrderBlocks::find(std::uint32_t block, std::uint32_t h) const {
  if (block == kNoBlock) broken_invariant("a sequence element missing from its order");
  const Block& b = blocks_[block];
  // Trying the hinted slot and the one after covers repeat lookups and a walk forward one element
  // at a time.
  if (hint_.block == block) {
    for (std::uint32_t s = hint_.slot; s < hint_.slot + 2 && s < b.handles.size(); ++s) {
      if (b.handles[s] == h) return hint_ = Cursor{block, s};
    }
  }
  const std::uint32_t* handles = b.handles.data();
  const std::size_t n = b.handles.size();
  std::size_t s = 0;
#if defined(__SSE2__)
  // Four handles at a time.
  const __m128i want = _mm_set1_epi32(static_cast<int>(h));
  for (; s + 4 <= n; s += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(handles + s));
    const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, want)));
    if (hit != 0) {
      return hint_ = {block, static_cast<std::uint32_t>(s + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hit))))};
    }
  }
#endif
  for (; s < n; ++s) {
    if (handles[s] == h) return hint_ = {block, static_cast<std::uint32_t>(s)};
  }
  broken_invariant("a sequence element missing from its order block");
}

OrderBlocks::Before OrderBlocks::before(Cursor c) const {
  // An end cursor has every element before it.
  if (at_end(c)) return Before{size_, live_, shown_};
  count_sums();
  // Inside the block from whichever of its ends is nearer, then the
  // children before it at each level up.
  const Block& b = blocks_[c.block];
  Before out;
  out.index = c.slot;
  // Sums the shorter side of the slot; counting from the back subtracts the tail from the block's
  // totals.
  if (c.slot <= b.meta.size() / 2) {
    const MetaSums s = sum_meta(b.meta, 0, c.slot);
    out.live = s.live;
    out.shown = s.shown;
  } else {
    const MetaSums s = sum_meta(b.meta, c.slot, b.meta.size());
    out.live = b.live - s.live;
    out.shown = b.shown - s.shown;
  }
  // The nodes above, root first, each summed from its nearer end too: a
  // node's total is its entry in its parent, the root's the whole order's.
  struct Step {
    std::uint32_t node;
    std::uint32_t at;
  };
  std::array<Step, 64> path;  // taller than any tree of 2^32 elements
  std::size_t depth = 0;
  // Records each node above the block and the child slot taken in it, from the block up to the
  // root.
  for (std::uint32_t p = b.parent, at = b.at; p != kNoBlock; at = indexes_[p].at, p = indexes_[p].parent) {
    path[depth++] = Step{p, at};
  }
  Before total{size_, live_, shown_};
  while (depth-- > 0) {
    const Index& x = indexes_[path[depth].node];
    const std::uint32_t at = path[depth].at;
    // At slot 6 of a node with 8 children, the entries for children 6 and 7 are summed and
    // subtracted from the node's total, instead of adding children 0 to 5.
    if (at <= x.count / 2) {
      for (std::uint32_t i = 0; i < at; ++i) {
        out.index += x.size[i];
        out.live += x.live[i];
        out.shown += x.shown[i];
      }
    } else {
      Before after;
      for (std::uint32_t i = at; i < x.count; ++i) {
        after.index += x.size[i];
        after.live += x.live[i];
        after.shown += x.shown[i];
      }
      out.index += total.index - after.index;
      out.live += total.live - after.live;
      out.shown += total.shown - after.shown;
    }
    // The chosen child's entry becomes the total for the next level down.
    total = Before{x.size[at], x.live[at], x.shown[at]};
  }
  return out;
}

OrderBlocks::Before OrderBlocks::before(Cursor c, Cursor from, Before at_from) const {
  // Counts forward from a cursor already resolved in the same block; from must not come after c.
  const MetaSums s = sum_meta(blocks_[c.block].meta, from.slot, c.slot);
  return Before{at_from.index + (c.slot - from.slot), at_from.live + s.live, at_from.shown + s.shown};
}

OrderBlocks::Cursor OrderBlocks::live_at(std::size_t index) const {
  if (index >= live_) broken_invariant("a live position beyond the sequence");
  count_sums();
  std::uint32_t id = root_;
  for (std::uint32_t level = height_; level != 0; --level) {
    const Index& x = indexes_[id];
    std::uint32_t i = 0;
    while (index >= x.live[i]) index -= x.live[i++];
    id = x.child[i];
  }
  // Inside the block, from whichever end is nearer.
  const Block& b = blocks_[id];
  const std::uint8_t* meta = b.meta.data();
  // Counts from the block's front when the index falls in the first half of its live slots.
  if (index < b.live / 2) {
    for (std::uint32_t s = 0;; ++s) {
      if ((meta[s] & kDeleted) != 0) continue;
      if (index-- == 0) return {id, s};
    }
  }
  // A block with 10 live slots and index 7 gives from_end 2: the third live slot counted from the
  // back.
  std::size_t from_end = b.live - 1 - index;
  for (auto s = static_cast<std::uint32_t>(b.meta.size());;) {
    --s;
    if ((meta[s] & kDeleted) != 0) continue;
    if (from_end-- == 0) return {id, s};
  }
}

}  // namespace ww::crdt::reducer
