#include "crdt/reducer/storage/sequence.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crdt/invariant.h"

namespace ww::crdt::reducer {
namespace {

// The live elements and the shown sizes of slots [from, to) of a block.
struct Sums {
  std::size_t live = 0;
  std::uint64_t shown = 0;
};

template <class Meta>
Sums sum_meta(const Meta& meta, std::size_t from, std::size_t to) {
  Sums out;
  for (std::size_t s = from; s < to; ++s) {
    const std::uint8_t m = meta[s];
    out.live += m >> 7 ^ 1;
    out.shown += m & 0x7f;
  }
  return out;
}

}  // namespace

void SequenceOrder::clear() {
  blocks_.clear();
  directory_.clear();
  size_ = 0;
  live_ = 0;
  shown_ = 0;
  reached_ = 0;
  tail_.reset();
  stale_ = false;
}

std::uint32_t SequenceOrder::new_block() {
  if (tail_ && !tail_->free.empty()) {
    const std::uint32_t id = tail_->free.back();
    tail_->free.pop_back();
    Block& b = blocks_[id];  // empty, its storage kept
    b.live = 0;
    b.shown = 0;
    return id;
  }
  blocks_.emplace_back();
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

void SequenceOrder::append_laid_out(std::uint32_t h, Slab<Element>& elements) {
  if (directory_.empty() || blocks_[directory_.back()].handles.size() == kBlockMax) {
    const std::uint32_t id = new_block();
    blocks_[id].rank = static_cast<std::uint32_t>(directory_.size());
    directory_.push_back(id);
  }
  Block& b = blocks_[directory_.back()];
  Element& e = elements[h];
  e.block = directory_.back();
  b.handles.push_back(h);
  b.meta.push_back(e.deleted ? kDeleted : 0);
  b.live += e.deleted ? 0 : 1;
  ++size_;
  live_ += e.deleted ? 0 : 1;
}

void SequenceOrder::rebuild(SequenceNode& seq, const ReplicaTable& replicas) {
  clear();
  relaid_ = true;
  Slab<Element>& elements = seq.elements;
  const std::uint32_t n = elements.size();
  // The inserted elements anchored at each element, in ascending id order,
  // as offsets into one array; and those anchored at the start.
  std::vector<std::uint32_t> first(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::uint32_t> anchor_of(n, kNoHandle);
  std::vector<std::uint32_t> starts;
  for (const IdHandle& ih : seq.ids) {
    Element& e = elements[ih.handle];
    e.block = kNoBlock;
    e.in_tail = false;
    if (!e.inserted) continue;
    if (e.after.none()) {
      starts.push_back(ih.handle);
      continue;
    }
    const std::uint32_t a = seq.find(e.after, replicas);
    // An anchor that is not inserted is never reached: its elements start the tail.
    if (a == kNoHandle || !elements[a].inserted) continue;
    anchor_of[ih.handle] = a;
    ++first[a + 1];
  }
  for (std::uint32_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<std::uint32_t> children(first[n]);
  {
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const IdHandle& ih : seq.ids) {
      const std::uint32_t a = anchor_of[ih.handle];
      if (a != kNoHandle) children[fill[a]++] = ih.handle;
    }
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // handle, depth
  for (std::uint32_t h : starts) stack.emplace_back(h, 1);
  while (!stack.empty()) {
    auto [h, d] = stack.back();
    stack.pop_back();
    Element& e = elements[h];
    if (e.block != kNoBlock) continue;  // visited
    e.depth = d;
    append_laid_out(h, elements);
    for (std::uint32_t i = first[h]; i < first[h + 1]; ++i) stack.emplace_back(children[i], d + 1);
  }
  reached_ = size_;

  // What the start does not reach: the tail.
  std::vector<TailLink> links;
  for (const IdHandle& ih : seq.ids) {
    Element& e = elements[ih.handle];
    if (!e.inserted || e.block != kNoBlock) continue;
    e.in_tail = true;
    e.depth = 0;
    links.push_back(TailLink{e.after, e.id, ih.handle});
  }
  if (links.empty()) return;
  tail_ = std::make_unique<Tail>();
  for (const TailLink& l : links) tail_->by_id.push_back(IdHandle{l.id, l.handle});
  std::sort(links.begin(), links.end(), [&](const TailLink& x, const TailLink& y) {
    return x.after == y.after ? replicas.less(x.id, y.id) : replicas.less(x.after, y.after);
  });
  for (const TailLink& l : links) tail_->links.push_back(l);
  tail_->pending = true;
  lay_out_tail(seq, replicas);
}

void SequenceOrder::settle(SequenceNode& seq, const ReplicaTable& replicas) {
  if (stale_) {
    rebuild(seq, replicas);
  } else if (tail_pending()) {
    lay_out_tail(seq, replicas);
  }
}

bool SequenceOrder::on_inserted(SequenceNode& seq, std::uint32_t h, const ReplicaTable& replicas) {
  if (stale_) return true;
  Slab<Element>& elements = seq.elements;
  Element& e = elements[h];
  // The anchor: the start (none), an element reached from it, a tail
  // element, or none that is placed (missing, not inserted, or e itself).
  std::uint32_t a = kNoHandle;
  const Element* anchor = nullptr;
  bool placed_anchor = true;
  if (!e.after.none()) {
    a = seq.find(e.after, replicas);
    if (a != kNoHandle && a != h) anchor = &elements[a];
    placed_anchor = anchor != nullptr && anchor->inserted;
  }
  const bool waited_for = tail_size() != 0 && tail_waits_on(e.id, replicas);
  if (placed_anchor && (anchor == nullptr || !anchor->in_tail)) {
    place_reached(e, h, anchor, a, elements, replicas);
    if (!waited_for) return false;
    adopt(seq, h, replicas);
    return true;
  }
  e.in_tail = true;
  e.depth = 0;
  if (!tail_) tail_ = std::make_unique<Tail>();
  tail_add(e, h, replicas);
  // Greater than every tail id, and awaited by none: it comes first after
  // its anchor, or, without one, as the last subtree of the tail.
  if (!tail_->pending && !waited_for && (tail_->links.size() == 1 || replicas.less(tail_->max, e.id))) {
    Cursor c{static_cast<std::uint32_t>(directory_.size()), 0};
    if (placed_anchor) c = next(find(*anchor, a));
    insert_at(c, h, elements);
    tail_->max = e.id;
    return false;
  }
  strip_tail(elements);
  return false;
}

void SequenceOrder::place_reached(Element& e, std::uint32_t h, const Element* anchor, std::uint32_t a,
                                  Slab<Element>& elements, const ReplicaTable& replicas) {
  Cursor c = begin();
  std::uint32_t anchor_depth = 0;
  if (anchor != nullptr) {
    c = next(find(*anchor, a));
    anchor_depth = anchor->depth;
  }
  // Among the children of its anchor, which stand in descending order each
  // followed by its subtree: after every child subtree whose root is
  // greater. The tail (depth 0) ends every subtree.
  while (!at_end(c)) {
    const Element& s = elements[handle(c)];
    if (s.depth <= anchor_depth) break;
    if (s.depth == anchor_depth + 1 && replicas.less(s.id, e.id)) break;
    c = next(c);
  }
  e.depth = anchor_depth + 1;
  e.in_tail = false;
  insert_at(c, h, elements);
  ++reached_;
}

void SequenceOrder::adopt(SequenceNode& seq, std::uint32_t h, const ReplicaTable& replicas) {
  Slab<Element>& elements = seq.elements;
  // The rest of the tail keeps its order (whole subtrees leave it), but is
  // laid out again; the elements that move no longer show where they did.
  strip_tail(elements);
  relaid_ = true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // handle, depth
  std::vector<std::uint32_t> kids;
  auto push_children = [&](const Element& parent) {
    kids.clear();
    tail_children(parent.id, replicas, kids);
    for (std::uint32_t k : kids) stack.emplace_back(k, parent.depth + 1);
  };
  push_children(elements[h]);
  std::uint32_t last = h;
  while (!stack.empty()) {
    auto [k, d] = stack.back();
    stack.pop_back();
    Element& e = elements[k];
    tail_remove(e, replicas);
    e.in_tail = false;
    e.depth = d;
    insert_at(next(find(elements[last], last)), k, elements);
    ++reached_;
    last = k;
    push_children(e);
  }
  if (tail_->links.empty()) tail_->pending = false;
}

void SequenceOrder::strip_tail(Slab<Element>& elements) {
  if (tail_->pending) return;
  tail_->pending = true;
  while (size_ > reached_) {
    const std::uint32_t id = directory_.back();
    Block& b = blocks_[id];
    const std::size_t drop = std::min(b.handles.size(), size_ - reached_);
    const std::size_t keep = b.handles.size() - drop;
    const Sums gone = sum_meta(b.meta, keep, b.meta.size());
    for (std::size_t s = keep; s < b.handles.size(); ++s) elements[b.handles[s]].block = kNoBlock;
    b.handles.resize(keep);
    b.meta.resize(keep);
    b.live -= static_cast<std::uint32_t>(gone.live);
    b.shown -= gone.shown;
    size_ -= drop;
    live_ -= gone.live;
    shown_ -= gone.shown;
    if (keep == 0) {
      directory_.pop_back();
      tail_->free.push_back(id);
    }
  }
}

void SequenceOrder::lay_out_tail(SequenceNode& seq, const ReplicaTable& replicas) {
  Tail& tail = *tail_;
  tail.pending = false;
  relaid_ = true;
  Slab<Element>& elements = seq.elements;
  // Each element's children, the links anchored at it, found in one pass
  // over both lists (they share their order); while laying out, a tail
  // element's depth holds its rank by id.
  std::vector<std::uint32_t> linked;
  linked.reserve(tail.links.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> children(tail.by_id.size());
  auto link = tail.links.begin();
  std::uint32_t rank = 0;
  for (const IdHandle& ih : tail.by_id) {
    elements[ih.handle].depth = rank;
    for (; link != tail.links.end() && replicas.less(link->after, ih.id); ++link) linked.push_back(link->handle);
    const auto from = static_cast<std::uint32_t>(linked.size());
    for (; link != tail.links.end() && link->after == ih.id; ++link) linked.push_back(link->handle);
    children[rank++] = {from, static_cast<std::uint32_t>(linked.size())};
  }
  // Each element not yet placed, in ascending id order, followed by its
  // subtree, largest child first.
  std::vector<std::uint32_t> stack;
  for (const IdHandle& ih : tail.by_id) {
    stack.push_back(ih.handle);
    while (!stack.empty()) {
      const std::uint32_t k = stack.back();
      stack.pop_back();
      if (elements[k].block != kNoBlock) continue;
      append_laid_out(k, elements);
      const auto [from, to] = children[elements[k].depth];
      stack.insert(stack.end(), linked.begin() + from, linked.begin() + to);
    }
  }
  for (const IdHandle& ih : tail.by_id) elements[ih.handle].depth = 0;
  if (!tail.by_id.empty()) tail.max = tail.by_id.back().id;
}


// Whether a tail link sorts before that of element `e`: by anchor, then id.
auto SequenceOrder::link_before(const Element& e, const ReplicaTable& replicas) {
  return [&](const TailLink& l) { return l.after == e.after ? replicas.less(l.id, e.id) : replicas.less(l.after, e.after); };
}

void SequenceOrder::tail_add(const Element& e, std::uint32_t h, const ReplicaTable& replicas) {
  SortedBlocks<TailLink>& links = tail_->links;
  links.insert(links.lower_bound(link_before(e, replicas)), TailLink{e.after, e.id, h});
  SortedBlocks<IdHandle>& by_id = tail_->by_id;
  by_id.insert(by_id.lower_bound([&](const IdHandle& x) { return replicas.less(x.id, e.id); }), IdHandle{e.id, h});
}

void SequenceOrder::tail_remove(const Element& e, const ReplicaTable& replicas) {
  SortedBlocks<TailLink>& links = tail_->links;
  const auto p = links.lower_bound(link_before(e, replicas));
  if (!links.at_end(p) && links.at(p).id == e.id) links.erase(p);
  SortedBlocks<IdHandle>& by_id = tail_->by_id;
  const auto q = by_id.lower_bound([&](const IdHandle& x) { return replicas.less(x.id, e.id); });
  if (!by_id.at_end(q) && by_id.at(q).id == e.id) by_id.erase(q);
}

void SequenceOrder::tail_children(const InternedElementId& id, const ReplicaTable& replicas,
                                  std::vector<std::uint32_t>& out) const {
  const SortedBlocks<TailLink>& links = tail_->links;
  const auto p = links.lower_bound([&](const TailLink& l) { return replicas.less(l.after, id); });
  for (auto it = links.at_iter(p); it != links.end() && it->after == id; ++it) out.push_back(it->handle);
}

bool SequenceOrder::tail_waits_on(const InternedElementId& id, const ReplicaTable& replicas) const {
  const SortedBlocks<TailLink>& links = tail_->links;
  const auto p = links.lower_bound([&](const TailLink& l) { return replicas.less(l.after, id); });
  return !links.at_end(p) && links.at(p).after == id;
}

void SequenceOrder::on_uninserted(SequenceNode& seq, std::uint32_t h, bool relay, const ReplicaTable& replicas) {
  if (stale_) return;
  if (relay) {
    stale_ = true;
    return;
  }
  Element& e = seq.elements[h];
  if (!e.in_tail) {
    erase(h, seq.elements);
    --reached_;
    return;
  }
  // The tail may have been laid out since, around it: laid out again.
  strip_tail(seq.elements);
  tail_remove(e, replicas);
  e.in_tail = false;
  if (tail_->links.empty()) tail_->pending = false;
}

void SequenceOrder::erase(std::uint32_t h, Slab<Element>& elements) {
  Element& e = elements[h];
  const Cursor c = find(e, h);
  Block& b = block_at(c.rank);
  const std::uint8_t m = b.meta[c.slot];
  b.handles.erase(b.handles.begin() + c.slot);
  b.meta.erase(b.meta.begin() + c.slot);
  const std::size_t live = (m & kDeleted) != 0 ? 0 : 1;
  b.live -= static_cast<std::uint32_t>(live);
  b.shown -= m & kShownMask;
  --size_;
  live_ -= live;
  shown_ -= m & kShownMask;
  e.block = kNoBlock;
  if (b.handles.empty()) {
    // An empty block leaves the order (its storage stays unused).
    directory_.erase(directory_.begin() + c.rank);
    for (std::size_t r = c.rank; r < directory_.size(); ++r) blocks_[directory_[r]].rank = static_cast<std::uint32_t>(r);
  }
}

void SequenceOrder::insert_at(Cursor c, std::uint32_t h, Slab<Element>& elements) {
  if (at_end(c)) {
    // After the last element: a new block when the last one is full.
    if (directory_.empty() || blocks_[directory_.back()].handles.size() == kBlockMax) {
      append_laid_out(h, elements);
      return;
    }
    c.rank = static_cast<std::uint32_t>(directory_.size() - 1);
    c.slot = static_cast<std::uint32_t>(blocks_[directory_.back()].handles.size());
  }
  const std::uint32_t id = directory_[c.rank];
  Block& b = blocks_[id];
  Element& e = elements[h];
  b.handles.insert(b.handles.begin() + c.slot, h);
  b.meta.insert(b.meta.begin() + c.slot, e.deleted ? kDeleted : 0);
  e.block = id;
  b.live += e.deleted ? 0 : 1;
  ++size_;
  live_ += e.deleted ? 0 : 1;
  if (b.handles.size() > kBlockMax) split(c.rank, elements);
}

void SequenceOrder::split(std::uint32_t rank, Slab<Element>& elements) {
  const std::uint32_t id = directory_[rank];
  const std::uint32_t new_id = new_block();
  Block& lower = blocks_[id];
  Block& upper = blocks_[new_id];
  const std::size_t half = lower.handles.size() / 2;
  upper.handles.assign(lower.handles.begin() + static_cast<std::ptrdiff_t>(half), lower.handles.end());
  upper.meta.assign(lower.meta.begin() + static_cast<std::ptrdiff_t>(half), lower.meta.end());
  lower.handles.resize(half);
  lower.meta.resize(half);
  for (std::uint32_t h : upper.handles) elements[h].block = new_id;
  const Sums moved = sum_meta(upper.meta, 0, upper.meta.size());
  upper.live = static_cast<std::uint32_t>(moved.live);
  upper.shown = moved.shown;
  lower.live -= upper.live;
  lower.shown -= upper.shown;
  directory_.insert(directory_.begin() + rank + 1, new_id);
  for (std::size_t r = rank + 1; r < directory_.size(); ++r) blocks_[directory_[r]].rank = static_cast<std::uint32_t>(r);
}

void SequenceOrder::set_deleted(const Element& e, std::uint32_t h, bool deleted) {
  // Laying out again reads the flag from the element.
  if (stale_ || e.block == kNoBlock) return;
  const Cursor c = find(e, h);
  Block& b = block_at(c.rank);
  std::uint8_t& m = b.meta[c.slot];
  if (((m & kDeleted) != 0) == deleted) return;
  m ^= kDeleted;
  if (deleted) {
    --b.live;
    --live_;
  } else {
    ++b.live;
    ++live_;
  }
}

void SequenceOrder::on_deleted(const Element& e, std::uint32_t h) { set_deleted(e, h, true); }

void SequenceOrder::on_undeleted(const Element& e, std::uint32_t h) { set_deleted(e, h, false); }

void SequenceOrder::set_shown(Cursor c, std::uint8_t shown) {
  Block& b = block_at(c.rank);
  std::uint8_t& m = b.meta[c.slot];
  const std::uint8_t old = m & kShownMask;
  b.shown += shown;
  b.shown -= old;
  shown_ += shown;
  shown_ -= old;
  m = static_cast<std::uint8_t>((m & kDeleted) | shown);
}

SequenceOrder::Cursor SequenceOrder::find(const Element& e, std::uint32_t h) const {
  if (e.block == kNoBlock) broken_invariant("a sequence element missing from its order");
  const Block& b = blocks_[e.block];
  const std::uint32_t* handles = b.handles.data();
  const std::size_t n = b.handles.size();
  std::size_t s = 0;
#if defined(__SSE2__)
  // Four handles at a time.
  const __m128i want = _mm_set1_epi32(static_cast<int>(h));
  for (; s + 4 <= n; s += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(handles + s));
    const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, want)));
    if (hit != 0) return {b.rank, static_cast<std::uint32_t>(s + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hit))))};
  }
#endif
  for (; s < n; ++s) {
    if (handles[s] == h) return {b.rank, static_cast<std::uint32_t>(s)};
  }
  broken_invariant("a sequence element missing from its order block");
}

SequenceOrder::Before SequenceOrder::before(Cursor c) const {
  if (at_end(c)) return Before{size_, live_, shown_};
  // Over whole blocks from whichever end of the order is nearer, then
  // inside the block from whichever of its ends is nearer.
  Before out;
  if (c.rank <= directory_.size() / 2) {
    for (std::uint32_t r = 0; r < c.rank; ++r) {
      const Block& b = block_at(r);
      out.index += b.handles.size();
      out.live += b.live;
      out.shown += b.shown;
    }
  } else {
    out = Before{size_, live_, shown_};
    for (std::size_t r = c.rank + 1; r < directory_.size(); ++r) {
      const Block& b = block_at(static_cast<std::uint32_t>(r));
      out.index -= b.handles.size();
      out.live -= b.live;
      out.shown -= b.shown;
    }
    const Block& b = block_at(c.rank);
    out.index -= b.handles.size();
    out.live -= b.live;
    out.shown -= b.shown;
  }
  const Block& b = block_at(c.rank);
  if (c.slot <= b.meta.size() / 2) {
    const Sums s = sum_meta(b.meta, 0, c.slot);
    out.live += s.live;
    out.shown += s.shown;
  } else {
    const Sums s = sum_meta(b.meta, c.slot, b.meta.size());
    out.live += b.live - s.live;
    out.shown += b.shown - s.shown;
  }
  out.index += c.slot;
  return out;
}

SequenceOrder::Cursor SequenceOrder::live_at(std::size_t index) const {
  if (index >= live_) broken_invariant("a live position beyond the sequence");
  std::uint32_t r = 0;
  if (index < live_ / 2) {
    for (;; ++r) {
      const std::uint32_t l = block_at(r).live;
      if (index < l) break;
      index -= l;
    }
  } else {
    // Counted from the end: `rest` live elements lie at or after the one sought.
    std::size_t rest = live_ - index;
    for (r = static_cast<std::uint32_t>(directory_.size() - 1);; --r) {
      const std::uint32_t l = block_at(r).live;
      if (rest <= l) {
        index = l - rest;
        break;
      }
      rest -= l;
    }
  }
  // Inside the block, from whichever end is nearer.
  const Block& b = block_at(r);
  const std::uint8_t* meta = b.meta.data();
  if (index < b.live / 2) {
    for (std::uint32_t s = 0;; ++s) {
      if ((meta[s] & kDeleted) != 0) continue;
      if (index-- == 0) return {r, s};
    }
  }
  std::size_t from_end = b.live - 1 - index;
  for (auto s = static_cast<std::uint32_t>(b.meta.size());; ) {
    --s;
    if ((meta[s] & kDeleted) != 0) continue;
    if (from_end-- == 0) return {r, s};
  }
}

// ---- SequenceNode ----

SequenceOrder& SequenceNode::settled_order(const ReplicaTable& replicas) {
  order.settle(*this, replicas);
  return order;
}

const SequenceOrder& SequenceNode::settled_order(const ReplicaTable& replicas) const {
  return const_cast<SequenceNode*>(this)->settled_order(replicas);
}

namespace {

auto id_before(const InternedElementId& id, const ReplicaTable& replicas) {
  return [&](const auto& record) { return replicas.less(record.id, id); };
}

}  // namespace

std::uint32_t SequenceNode::find(const InternedElementId& id, const ReplicaTable& replicas) const {
  auto p = ids.lower_bound(id_before(id, replicas));
  if (ids.at_end(p) || !(ids.at(p).id == id)) return kNoHandle;
  return ids.at(p).handle;
}

std::pair<std::uint32_t, bool> SequenceNode::find_or_add(const InternedElementId& id,
                                                         const ReplicaTable& replicas) {
  auto p = ids.lower_bound(id_before(id, replicas));
  if (!ids.at_end(p) && ids.at(p).id == id) return {ids.at(p).handle, false};
  Element e;
  e.id = id;
  e.deleted = find_delete(id, replicas) != nullptr;
  const std::uint32_t h = elements.push(std::move(e));
  ids.insert(p, IdHandle{id, h});
  return {h, true};
}

void SequenceNode::erase_latest(const InternedElementId& id, const ReplicaTable& replicas) {
  auto p = ids.lower_bound(id_before(id, replicas));
  if (ids.at_end(p) || ids.at(p).handle + 1 != elements.size()) broken_invariant("undoing an element out of order");
  ids.erase(p);
  elements.pop();
}

std::uint32_t SequenceNode::push_back(Element element) {
  const InternedElementId id = element.id;
  const std::uint32_t h = elements.push(std::move(element));
  ids.push_back(IdHandle{id, h});
  return h;
}

DeleteRecord* SequenceNode::find_delete(const InternedElementId& id, const ReplicaTable& replicas) {
  auto p = deletes.lower_bound(id_before(id, replicas));
  if (deletes.at_end(p) || !(deletes.at(p).id == id)) return nullptr;
  return &deletes.at(p);
}

const DeleteRecord* SequenceNode::find_delete(const InternedElementId& id, const ReplicaTable& replicas) const {
  return const_cast<SequenceNode*>(this)->find_delete(id, replicas);
}

std::pair<DeleteRecord*, bool> SequenceNode::delete_record(const InternedElementId& id, const ReplicaTable& replicas) {
  auto p = deletes.lower_bound(id_before(id, replicas));
  if (!deletes.at_end(p) && deletes.at(p).id == id) return {&deletes.at(p), false};
  p = deletes.insert(p, DeleteRecord{id, {}});
  return {&deletes.at(p), true};
}

void SequenceNode::erase_delete(const InternedElementId& id, const ReplicaTable& replicas) {
  auto p = deletes.lower_bound(id_before(id, replicas));
  if (!deletes.at_end(p) && deletes.at(p).id == id) deletes.erase(p);
}

}  // namespace ww::crdt::reducer
