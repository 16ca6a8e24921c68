/*
 * Keeps a sequence's visible order in OrderBlocks. Elements whose anchor chain reaches the start
 * form a tree laid out depth-first, with each element's children following it in descending id
 * order. Elements not reached this way form a tail placed after all reached ones; the tail is held
 * in an id-sorted list and an anchor-sorted list and laid out lazily. reached_ counts the leading
 * reached elements, so truncating to it strips the tail. Each change either patches the blocks in
 * place, marks the tail layout pending, or marks the whole order stale, and settle (through
 * settled_order) brings the layout up to date before it is read. SequenceNode maps ids to slab
 * handles and holds delete records, using finger_ to speed repeated lookups.
 */
#include "crdt/reducer/storage/sequence.h"

#include <algorithm>

#include "crdt/invariant.h"

namespace ww::crdt::reducer {

void SequenceOrder::clear() {
  blocks_.clear();
  reached_ = 0;
  tail_.reset();
  stale_ = false;
}

// Works in four steps: one pass links each inserted element to its anchor, a counting sort groups
// the elements by anchor, a depth-first walk from the start-anchored elements lays out the reached
// tree, and whatever is left becomes the tail.
void SequenceOrder::rebuild(SequenceNode& seq, const ReplicaTable& replicas) {
  clear();
  relaid_ = true;
  blocks_.defer_sums();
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
    // Counting at a + 1 means that after the prefix sum, a's children occupy [first[a],
    // first[a+1]). For example, child counts 2, 0, 1 for handles 0..2 give first = 0, 2, 2, 3.
    ++first[a + 1];
  }
  for (std::uint32_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<std::uint32_t> children(first[n]);
  {
    // fill starts at each anchor's offset and advances as children are written, so each anchor's
    // children keep seq.ids order.
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const IdHandle& ih : seq.ids) {
      const std::uint32_t a = anchor_of[ih.handle];
      if (a != kNoHandle) children[fill[a]++] = ih.handle;
    }
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // handle, depth
  // Entries are pushed in seq.ids order and popped from the back, so among siblings the largest id
  // is laid out first, giving descending order.
  for (std::uint32_t h : starts) stack.emplace_back(h, 1);
  while (!stack.empty()) {
    auto [h, d] = stack.back();
    stack.pop_back();
    Element& e = elements[h];
    // push_back records the block in the element, and the first pass cleared it, so a set block
    // means the element is already placed.
    if (e.block != kNoBlock) continue;  // visited
    e.depth = d;
    blocks_.push_back(h, elements);
    for (std::uint32_t i = first[h]; i < first[h + 1]; ++i) stack.emplace_back(children[i], d + 1);
  }
  // Only reached elements have been pushed so far, so this count marks where the tail begins.
  reached_ = blocks_.size();

  // What the start does not reach: the tail.
  std::vector<TailLink> links;
  for (const IdHandle& ih : seq.ids) {
    Element& e = elements[ih.handle];
    if (!e.inserted || e.block != kNoBlock) continue;
    e.in_tail = true;
    // Depth 0 marks a tail element; place_reached stops its scan there.
    e.depth = 0;
    links.push_back(TailLink{e.after, e.id, ih.handle});
  }
  if (links.empty()) return;
  tail_ = std::make_unique<Tail>();
  for (const TailLink& l : links) tail_->by_id.push_back(IdHandle{l.id, l.handle});
  // Anchor-then-id order matches link_before, so the links anchored at one id form a contiguous
  // run for lower_bound. by_id was filled in seq.ids order.
  std::sort(links.begin(), links.end(), [&](const TailLink& x, const TailLink& y) {
    return x.after == y.after ? replicas.less(x.id, y.id) : replicas.less(x.after, y.after);
  });
  for (const TailLink& l : links) tail_->links.push_back(l);
  tail_->pending = true;
  lay_out_tail(seq, replicas);
}

void SequenceOrder::settle(SequenceNode& seq, const ReplicaTable& replicas) {
  // A rebuild lays out the tail too. Sums deferred during any layout are counted once at the end.
  if (stale_) {
    rebuild(seq, replicas);
  } else if (tail_pending()) {
    lay_out_tail(seq, replicas);
  }
  blocks_.count_sums();
}

// Returns true when the order is stale or when tail elements moved under h. Returns false when
// only h was placed or the tail was left pending.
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
    // An element anchored at itself is treated as having no placed anchor, so it goes to the tail.
    if (a != kNoHandle && a != h) anchor = &elements[a];
    placed_anchor = anchor != nullptr && anchor->inserted;
  }
  // Some tail link has e's id as its anchor, so placing e may reach those tail elements.
  const bool waited_for = tail_size() != 0 && tail_waits_on(e.id, replicas);
  if (placed_anchor && (anchor == nullptr || !anchor->in_tail)) {
    place_reached(e, h, anchor, a, elements, replicas);
    if (!waited_for) return false;
    // Moves the tail elements waiting on e in right after it.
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
    Cursor c;  // the end
    if (placed_anchor) c = next(find(*anchor, a));
    blocks_.insert(c, h, elements);
    // Keeps the fast path's comparison against the greatest tail id correct.
    tail_->max = e.id;
    return false;
  }
  // Any other tail change cannot be patched locally, so the tail is cut off and laid out again at
  // the next settle.
  strip_tail(elements);
  return false;
}

void SequenceOrder::place_reached(Element& e, std::uint32_t h, const Element* anchor, std::uint32_t a,
                                  Slab<Element>& elements, const ReplicaTable& replicas) {
  Cursor c = begin();
  std::uint32_t anchor_depth = 0;
  if (anchor != nullptr) {
    // A trace: the anchor is at depth 1 and is followed by B (depth 2, id 9), a child of B (depth
    // 3), then C (depth 2, id 4). For e with id 6, the scan passes B and B's subtree and stops at
    // C because C < e, so e lands before C at depth 2.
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
  blocks_.insert(c, h, elements);
  // e joins the reached part, which precedes the tail, so the tail's start moves by one.
  ++reached_;
}

// Moves the tail elements whose anchor chain leads to h into the reached part, right after h. Each
// one is inserted after the previously placed one; popping the stack's largest child first yields
// a depth-first order with children descending.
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
    blocks_.insert(next(find(elements[last], last)), k, elements);
    ++reached_;
    last = k;
    push_children(e);
  }
  // Once nothing is left in the tail there is nothing to lay out; otherwise the remaining tail is
  // laid out at the next settle.
  if (tail_->links.empty()) tail_->pending = false;
}

void SequenceOrder::strip_tail(Slab<Element>& elements) {
  // When the tail is already pending it is already gone from the blocks, and truncating again
  // would cut reached elements added since.
  if (tail_->pending) return;
  tail_->pending = true;
  blocks_.truncate(reached_, elements);
}

// Expects the blocks to hold only the reached elements and appends the tail after them.
void SequenceOrder::lay_out_tail(SequenceNode& seq, const ReplicaTable& replicas) {
  Tail& tail = *tail_;
  tail.pending = false;
  relaid_ = true;
  blocks_.defer_sums();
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
    // Links anchored below the current id but at no tail id are skipped past; they stay outside
    // every range, so such an element is placed only as a root from by_id.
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
      // An element already placed, pulled in under an earlier root's subtree, is not placed again.
      if (elements[k].block != kNoBlock) continue;
      blocks_.push_back(k, elements);
      // Depth still holds the rank set above, so it indexes children.
      const auto [from, to] = children[elements[k].depth];
      stack.insert(stack.end(), linked.begin() + from, linked.begin() + to);
    }
  }
  // Puts back depth 0, the tail mark that place_reached relies on.
  for (const IdHandle& ih : tail.by_id) elements[ih.handle].depth = 0;
  if (!tail.by_id.empty()) tail.max = tail.by_id.back().id;
}


// Whether a tail link sorts before that of element `e`: by anchor, then id.
auto SequenceOrder::link_before(const Element& e, const ReplicaTable& replicas) {
  return [&](const TailLink& l) { return l.after == e.after ? replicas.less(l.id, e.id) : replicas.less(l.after, e.after); };
}

void SequenceOrder::tail_add(const Element& e, std::uint32_t h, const ReplicaTable& replicas) {
  SortedBlocks<TailLink>& links = tail_->links;
  // Both lists stay sorted in the same orders rebuild's sort and lay_out_tail expect.
  links.insert(links.lower_bound(link_before(e, replicas)), TailLink{e.after, e.id, h});
  SortedBlocks<IdHandle>& by_id = tail_->by_id;
  by_id.insert(by_id.lower_bound([&](const IdHandle& x) { return replicas.less(x.id, e.id); }), IdHandle{e.id, h});
}

void SequenceOrder::tail_remove(const Element& e, const ReplicaTable& replicas) {
  SortedBlocks<TailLink>& links = tail_->links;
  const auto p = links.lower_bound(link_before(e, replicas));
  // The id check makes removing an element that is not in the list do nothing.
  if (!links.at_end(p) && links.at(p).id == e.id) links.erase(p);
  SortedBlocks<IdHandle>& by_id = tail_->by_id;
  const auto q = by_id.lower_bound([&](const IdHandle& x) { return replicas.less(x.id, e.id); });
  if (!by_id.at_end(q) && by_id.at(q).id == e.id) by_id.erase(q);
}

void SequenceOrder::tail_children(const InternedElementId& id, const ReplicaTable& replicas,
                                  std::vector<std::uint32_t>& out) const {
  const SortedBlocks<TailLink>& links = tail_->links;
  const auto p = links.lower_bound([&](const TailLink& l) { return replicas.less(l.after, id); });
  // The links anchored at id form one run in ascending id order, starting at the first link whose
  // anchor is not less than id.
  for (auto it = links.at_iter(p); it != links.end() && it->after == id; ++it) out.push_back(it->handle);
}

bool SequenceOrder::tail_waits_on(const InternedElementId& id, const ReplicaTable& replicas) const {
  const SortedBlocks<TailLink>& links = tail_->links;
  const auto p = links.lower_bound([&](const TailLink& l) { return replicas.less(l.after, id); });
  return !links.at_end(p) && links.at(p).after == id;
}

void SequenceOrder::on_uninserted(SequenceNode& seq, std::uint32_t h, bool relay, const ReplicaTable& replicas) {
  if (stale_) return;
  // With relay set, the whole order is marked stale and rebuilt at the next settle instead of
  // patched.
  if (relay) {
    stale_ = true;
    return;
  }
  Element& e = seq.elements[h];
  if (!e.in_tail) {
    blocks_.erase(find(e, h), seq.elements);
    // A reached element precedes the tail, so the tail now starts one place earlier.
    --reached_;
    return;
  }
  // The tail may have been laid out since, around it: laid out again.
  strip_tail(seq.elements);
  tail_remove(e, replicas);
  e.in_tail = false;
  if (tail_->links.empty()) tail_->pending = false;
}

void SequenceOrder::set_deleted(const Element& e, std::uint32_t h, bool deleted) {
  // Laying out again reads the flag from the element.
  if (stale_ || e.block == kNoBlock) return;
  blocks_.set_deleted(find(e, h), deleted);
}

void SequenceOrder::on_deleted(const Element& e, std::uint32_t h) { set_deleted(e, h, true); }

void SequenceOrder::on_undeleted(const Element& e, std::uint32_t h) { set_deleted(e, h, false); }

SequenceOrder::Cursor SequenceOrder::find(const Element& e, std::uint32_t h) const { return blocks_.find(e.block, h); }

// ---- SequenceNode ----

SequenceOrder& SequenceNode::settled_order(const ReplicaTable& replicas) {
  order.settle(*this, replicas);
  return order;
}

const SequenceOrder& SequenceNode::settled_order(const ReplicaTable& replicas) const {
  // Settling rewrites order, so the const overload calls the non-const one.
  return const_cast<SequenceNode*>(this)->settled_order(replicas);
}

namespace {

auto id_before(const InternedElementId& id, const ReplicaTable& replicas) {
  return [&](const auto& record) { return replicas.less(record.id, id); };
}

}  // namespace

// Returns where id is, or where it would be inserted. Before a binary search it tries finger_, the
// place after it, and the place before it.
SortedBlocks<IdHandle>::Pos SequenceNode::id_place(const InternedElementId& id, const ReplicaTable& replicas) const {
  if (ids.holds(finger_)) {
    if (ids.at(finger_).id == id) return finger_;
    const auto next = ids.after(finger_);
    if (ids.holds(next) && ids.at(next).id == id) return finger_ = next;
    // The anchor of the element just made.
    if (finger_.slot != 0 || finger_.block != 0) {
      const auto prior = ids.prior(finger_);
      if (ids.at(prior).id == id) return prior;
    }
  }
  // A new id mostly sorts after every other.
  if (ids.empty() || replicas.less(ids.back().id, id)) return ids.end_pos();
  const auto p = ids.lower_bound(id_before(id, replicas));
  if (ids.holds(p)) finger_ = p;
  return p;
}

std::uint32_t SequenceNode::find(const InternedElementId& id, const ReplicaTable& replicas) const {
  const auto p = id_place(id, replicas);
  if (!ids.holds(p) || !(ids.at(p).id == id)) return kNoHandle;
  return ids.at(p).handle;
}

std::pair<std::uint32_t, bool> SequenceNode::find_or_add(const InternedElementId& id,
                                                         const ReplicaTable& replicas) {
  auto p = id_place(id, replicas);
  if (ids.holds(p) && ids.at(p).id == id) return {ids.at(p).handle, false};
  Element e;
  e.id = id;
  // A delete record can be stored before its element arrives, so a new element starts out deleted
  // when a record exists.
  e.deleted = find_delete(id, replicas) != nullptr;
  const std::uint32_t h = elements.push(std::move(e));
  // finger_ now points at the new id, so a lookup of it or of the id after it is quick.
  finger_ = ids.insert(p, IdHandle{id, h});
  return {h, true};
}

void SequenceNode::erase_latest(const InternedElementId& id, const ReplicaTable& replicas) {
  auto p = ids.lower_bound(id_before(id, replicas));
  // The slab pops only from its end, so only the element added last can be undone: its handle must
  // be size - 1.
  if (ids.at_end(p) || ids.at(p).handle + 1 != elements.size()) broken_invariant("undoing an element out of order");
  ids.erase(p);
  elements.pop();
}

std::uint32_t SequenceNode::push_back(Element element) {
  const InternedElementId id = element.id;
  const std::uint32_t h = elements.push(std::move(element));
  // No search is done, so ids stays sorted only when callers push in ascending id order.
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
  // Returns the record together with whether it was just made.
  if (!deletes.at_end(p) && deletes.at(p).id == id) return {&deletes.at(p), false};
  p = deletes.insert(p, DeleteRecord{id, {}});
  return {&deletes.at(p), true};
}

void SequenceNode::erase_delete(const InternedElementId& id, const ReplicaTable& replicas) {
  auto p = deletes.lower_bound(id_before(id, replicas));
  if (!deletes.at_end(p) && deletes.at(p).id == id) deletes.erase(p);
}

}  // namespace ww::crdt::reducer
