/*
 * Keeps the dots of a set sorted by ReplicaTable::less. Zero or one dot is stored inline in
 * counter_ and replica_, and two or more in a SortedBlocks that the set owns through many_. size_
 * decides which union member is live, so each method branches on it. The set changes form as dots
 * come and go: insert and push_back allocate blocks at the second dot, and erase and erase_if free
 * them when one dot is left.
 */
#include "crdt/reducer/storage/interned_dot_set.h"

namespace ww::crdt::reducer {

InternedDotSet::InternedDotSet(const InternedDotSet& other) : counter_(other.counter_), replica_(other.replica_), size_(other.size_) {
  // Only at two or more dots is there a heap block to copy; with one dot, counter_ already carried
  // it across.
  if (size_ > 1) many_ = new Blocks(*other.many_);
}

InternedDotSet& InternedDotSet::operator=(const InternedDotSet& other) {
  // Copies into a temporary and moves it in, so the move assignment releases this set's own blocks
  // first.
  if (this != &other) *this = InternedDotSet(other);
  return *this;
}

InternedDotSet& InternedDotSet::operator=(InternedDotSet&& other) noexcept {
  if (this != &other) {
    release();
    // counter_ shares storage with many_, so copying it also carries the block pointer. Zeroing
    // other's size keeps other from freeing that pointer in its destructor.
    counter_ = other.counter_;
    replica_ = other.replica_;
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

void InternedDotSet::release() {
  if (size_ > 1) delete many_;
  size_ = 0;
}

bool InternedDotSet::contains(const InternedDot& dot, const ReplicaTable& replicas) const {
  if (size_ == 0) return false;
  if (size_ == 1) return one() == dot;
  // The first held dot that is not less than `dot`; the dot is present only if that one equals it.
  auto p = many_->lower_bound([&](const InternedDot& d) { return replicas.less(d, dot); });
  return !many_->at_end(p) && many_->at(p) == dot;
}

bool InternedDotSet::insert(const InternedDot& dot, const ReplicaTable& replicas) {
  if (size_ == 0) {
    counter_ = dot.counter;
    replica_ = dot.replica;
    size_ = 1;
    return true;
  }
  if (size_ == 1) {
    const InternedDot held = one();
    if (held == dot) return false;
    auto* blocks = new Blocks();
    if (replicas.less(held, dot)) {
      blocks->push_back(held);
      blocks->push_back(dot);
    } else {
      blocks->push_back(dot);
      blocks->push_back(held);
    }
    // Assigning many_ overwrites counter_, which is why the held dot was copied out first.
    many_ = blocks;
    size_ = 2;
    return true;
  }
  // Dots arrive mostly in ascending order.
  if (replicas.less(many_->back(), dot)) {
    many_->push_back(dot);
    ++size_;
    return true;
  }
  auto p = many_->lower_bound([&](const InternedDot& d) { return replicas.less(d, dot); });
  if (!many_->at_end(p) && many_->at(p) == dot) return false;
  many_->insert(p, dot);
  ++size_;
  return true;
}

bool InternedDotSet::erase(const InternedDot& dot, const ReplicaTable& replicas) {
  if (size_ == 0) return false;
  if (size_ == 1) {
    if (one() != dot) return false;
    size_ = 0;
    return true;
  }
  auto p = many_->lower_bound([&](const InternedDot& d) { return replicas.less(d, dot); });
  if (many_->at_end(p) || many_->at(p) != dot) return false;
  many_->erase(p);
  // Back to one dot: it moves inline and the blocks are freed.
  if (--size_ == 1) {
    Blocks* blocks = many_;
    const InternedDot left = blocks->front();
    delete blocks;
    counter_ = left.counter;
    replica_ = left.replica;
  }
  return true;
}

void InternedDotSet::push_back(const InternedDot& dot) {
  if (size_ == 0) {
    counter_ = dot.counter;
    replica_ = dot.replica;
    size_ = 1;
    return;
  }
  if (size_ == 1) {
    auto* blocks = new Blocks();
    // one() is read before many_ is assigned, because the assignment overwrites counter_.
    blocks->push_back(one());
    many_ = blocks;
  }
  many_->push_back(dot);
  ++size_;
}

}  // namespace ww::crdt::reducer
