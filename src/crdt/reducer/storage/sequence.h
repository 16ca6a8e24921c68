// A sequence node: its elements by id, their deletion records, and the
// visible order of its inserted elements, tombstones included, kept with
// the sequence in counted blocks (order_blocks.h), so that positions and
// offsets are found in O(log n).
//
// Placing an element follows the walk of anchors: the elements anchored at
// the same place stand in descending id order, each followed by its
// subtree. The elements that the start reaches form the front of the order;
// the others (anchored, directly or through others, at an id that is
// missing or not inserted, or on a cycle of anchors) form its tail, laid
// out as the walk's second pass does: each element not yet placed, in
// ascending id order, followed by its subtree. An insertion that the
// incremental steps do not cover leaves the tail, or in rare cases the
// whole order, to be laid out again when the order is next read: every
// reader first calls `SequenceNode::settled_order`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crdt/reducer/storage/interned_dot_set.h"
#include "crdt/reducer/storage/node.h"
#include "crdt/reducer/storage/order_blocks.h"
#include "crdt/reducer/storage/replica_table.h"
#include "crdt/reducer/storage/slab.h"
#include "crdt/reducer/storage/sorted_blocks.h"

namespace ww::crdt::reducer {

struct Element;
class SequenceNode;

struct IdHandle {
  InternedElementId id;
  std::uint32_t handle;
};

class SequenceOrder {
 public:
  using Cursor = OrderBlocks::Cursor;
  using Before = OrderBlocks::Before;

  std::size_t size() const { return blocks_.size(); }
  std::size_t live() const { return blocks_.live(); }
  std::uint64_t shown() const { return blocks_.shown(); }
  // Whether some inserted elements are not reached from the start.
  bool has_orphans() const { return tail_size() != 0; }
  // Whether elements were laid out afresh since last asked: what they add
  // to the materialised value is then to be found again.
  bool take_relaid() {
    const bool was = relaid_;
    relaid_ = false;
    return was;
  }

  // Lays out every inserted element of `seq` afresh, by the walk of anchors.
  void rebuild(SequenceNode& seq, const ReplicaTable& replicas);
  // Lays out what was left for later; a reader's first step.
  void settle(SequenceNode& seq, const ReplicaTable& replicas);
  // Element `h` of `seq` has just been marked inserted: places it, or leaves
  // it for `settle`. True when undoing it needs the whole order laid out again.
  bool on_inserted(SequenceNode& seq, std::uint32_t h, const ReplicaTable& replicas);
  // Undoes placing element `h` (no longer marked inserted), the latest
  // placement not yet undone; `relay` is what `on_inserted` returned.
  void on_uninserted(SequenceNode& seq, std::uint32_t h, bool relay, const ReplicaTable& replicas);
  // An inserted element changed its anchor: the whole order is laid out again.
  void invalidate() { stale_ = true; }
  // Element `h` has just received its first deletion record, or lost it.
  void on_deleted(const Element& e, std::uint32_t h);
  void on_undeleted(const Element& e, std::uint32_t h);
  // What the element at `c` adds to the materialised value, as last
  // materialised: 1 in a list, its UTF-8 length in a string, 0 when left out.
  std::uint8_t shown(Cursor c) const { return blocks_.shown(c); }
  void set_shown(Cursor c, std::uint8_t shown) { blocks_.set_shown(c, shown); }
  // Before setting what every element shows, one after another.
  void defer_sums() { blocks_.defer_sums(); }

  Cursor begin() const { return blocks_.begin(); }
  bool at_end(Cursor c) const { return blocks_.at_end(c); }
  Cursor next(Cursor c) const { return blocks_.next(c); }
  std::uint32_t handle(Cursor c) const { return blocks_.handle(c); }
  // The place of element `h` (in the order).
  Cursor find(const Element& e, std::uint32_t h) const;
  Before before(Cursor c) const { return blocks_.before(c); }
  // The same from the sums before `from`, an earlier place in c's block.
  Before before(Cursor c, Cursor from, const Before& at_from) const { return blocks_.before(c, from, at_from); }
  // The place of the live element at live position `index` (< live()).
  Cursor live_at(std::size_t index) const { return blocks_.live_at(index); }
  bool deleted(Cursor c) const { return blocks_.deleted(c); }

  template <class F>
  void for_each(F&& f) const {
    blocks_.for_each(f);
  }

 private:
  // An element of the tail, found by its anchor.
  struct TailLink {
    InternedElementId after;
    InternedElementId id;
    std::uint32_t handle;
  };

  void set_deleted(const Element& e, std::uint32_t h, bool deleted);
  void clear();

  // Places element `h` among the elements the start reaches, after its
  // anchor `a` (none: the start).
  void place_reached(Element& e, std::uint32_t h, const Element* anchor, std::uint32_t a, Slab<Element>& elements,
                     const ReplicaTable& replicas);
  // Moves the tail elements anchored at the just placed `h`, with their
  // subtrees, to follow it.
  void adopt(SequenceNode& seq, std::uint32_t h, const ReplicaTable& replicas);
  // Takes the tail out of the order until `lay_out_tail`.
  void strip_tail(Slab<Element>& elements);
  void lay_out_tail(SequenceNode& seq, const ReplicaTable& replicas);
  static auto link_before(const Element& e, const ReplicaTable& replicas);
  void tail_add(const Element& e, std::uint32_t h, const ReplicaTable& replicas);
  void tail_remove(const Element& e, const ReplicaTable& replicas);
  // The handles of the tail elements anchored at `id`, in ascending id order.
  void tail_children(const InternedElementId& id, const ReplicaTable& replicas, std::vector<std::uint32_t>& out) const;
  bool tail_waits_on(const InternedElementId& id, const ReplicaTable& replicas) const;

  OrderBlocks blocks_;
  std::size_t reached_ = 0;  // the elements the start reaches: the front of the order
  // The others, made when the first one comes (few sequences have any).
  struct Tail {
    SortedBlocks<TailLink> links;      // by anchor, then id
    SortedBlocks<IdHandle> by_id;
    InternedElementId max;             // while laid out, no tail id is greater
    bool pending = false;              // out of the order, to be laid out
  };
  std::unique_ptr<Tail> tail_;
  std::size_t tail_size() const { return tail_ ? tail_->links.size() : 0; }
  bool tail_pending() const { return tail_ && tail_->pending; }
  bool stale_ = false;  // the whole order is to be laid out again
  bool relaid_ = false;
};

// One sequence element (one id ever named by an insert or an element path).
struct Element {
  InternedElementId id;
  InternedElementId after;  // none: the start of the sequence
  Node node;                // absent while no write has reached the element
  std::uint32_t block = kNoBlock;  // the order block holding it, once inserted
  std::uint32_t depth = 0;         // in the tree of anchors from the start (0); 0 in the tail
  bool inserted = false;           // whether its insert has been applied
  bool deleted = false;            // whether it has a deletion record
  bool in_tail = false;            // inserted, and not reached from the start
};

struct DeleteRecord {
  InternedElementId id;
  InternedDotSet dots;  // the delete operations that named the element
};

class SequenceNode {
 public:
  Slab<Element> elements;
  // The call of a document that made elements last, and the first element it
  // made (elements are made in handle order).
  std::uint64_t made_in_call = 0;
  std::uint32_t first_made = 0;
  SortedBlocks<IdHandle> ids;           // every element by id
  SortedBlocks<DeleteRecord> deletes;   // by id; ids need not have an element
  // Read it through `settled_order`.
  SequenceOrder order;

  // The order, laid out where it was left for later. Laying it out changes
  // nothing a reader sees but the order itself: it is a cache of the anchors.
  const SequenceOrder& settled_order(const ReplicaTable& replicas) const;
  SequenceOrder& settled_order(const ReplicaTable& replicas);

  std::uint32_t find(const InternedElementId& id, const ReplicaTable& replicas) const;
  // The element of `id`, created as {after: none, node: none, not inserted}
  // when missing; true when created.
  std::pair<std::uint32_t, bool> find_or_add(const InternedElementId& id, const ReplicaTable& replicas);
  // Removes the element of `id`, which must be the latest one created.
  void erase_latest(const InternedElementId& id, const ReplicaTable& replicas);
  // Appends an element whose id sorts after every id held (building in order).
  std::uint32_t push_back(Element element);

  DeleteRecord* find_delete(const InternedElementId& id, const ReplicaTable& replicas);
  const DeleteRecord* find_delete(const InternedElementId& id, const ReplicaTable& replicas) const;
  // The deletion record of `id`, created empty when missing; true when created.
  std::pair<DeleteRecord*, bool> delete_record(const InternedElementId& id, const ReplicaTable& replicas);
  void erase_delete(const InternedElementId& id, const ReplicaTable& replicas);

 private:
  // The place of `id` in `ids`, or where it would go.
  SortedBlocks<IdHandle>::Pos id_place(const InternedElementId& id, const ReplicaTable& replicas) const;

  // Where `ids` last found an id: the ids of one operation are asked for in
  // ascending runs, so the next one is looked for beside it first.
  mutable SortedBlocks<IdHandle>::Pos finger_;
};

}  // namespace ww::crdt::reducer
