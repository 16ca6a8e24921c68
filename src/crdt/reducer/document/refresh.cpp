/*
 * Keeps a materialized live value in step with the node tree after each operation, changing only
 * the part the operation's target path reaches instead of materializing the whole document again.
 * Refresher::after sets a mode from the operation kind, then node recurses down the target path
 * through map_entry, set_member and sequence_elements, falling back to whole wherever the stored
 * value's shape disagrees with the node. Before a value changes, its old form or a list or string
 * edit is saved in changes_ under the key stack keys_; once saved is true an ancestor has recorded
 * it and descendants save nothing. live_.nan_count is adjusted beside each insert, erase and
 * replace.
 */
#include "crdt/reducer/document/refresh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "crdt/reducer/document/materialize.h"
#include "crdt/reducer/document/messages.h"

namespace ww::crdt::reducer {
namespace {

using Seg = CrdtPathSegment::Kind;

// A member shows when some dot survives the removals chained from above plus its own, and its node
// still yields a value under that chain.
bool member_present(const Entry& member, const RemovedChain* removed, const ReplicaTable& replicas) {
  RemovedChain link{};
  const RemovedChain* r = extend_removed(removed, member.removed, link);
  return !all_removed(member.dots, r, replicas) && node_yields(member.node, r, replicas);
}

// A node whose value is recomputed in place rather than as a whole.
bool is_container(const Node& node, const CrdtPolicy& policy) {
  // A register, or a node whose kind differs from its policy, is materialized again whole instead
  // of edited in place.
  return node.kind() == policy.kind() && !node.is(Node::Kind::Register);
}

}  // namespace

// Counts NaN floats anywhere in a value, through list items and map values.
std::uint64_t count_nans(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Float: return std::isnan(value.as_float()) ? 1 : 0;
    case Value::Kind::List: {
      std::uint64_t n = 0;
      for (const Value& v : value.as_list()) n += count_nans(v);
      return n;
    }
    case Value::Kind::Map: {
      std::uint64_t n = 0;
      for (const auto& [k, v] : value.as_map()) n += count_nans(v);
      return n;
    }
    default: return 0;
  }
}

Result<LiveValue> materialize_live(const Node& root, const CrdtPolicy& policy, const ReplicaTable& replicas) {
  LiveValue live;
  WW_TRY_ASSIGN(std::optional<Value> v, materialize_filtered(root, policy, nullptr, replicas, OrderSource::Live));
  // A null removal chain means nothing above the root removes; an absent root value is an error,
  // not an empty document.
  if (!v) return Error::custom(kRootRemoved);
  live.value = std::move(*v);
  live.nan_count = count_nans(live.value);
  return live;
}

Result<bool> Refresher::after(const InternedOp& op, const std::string* member_key) {
  op_ = &op;
  // Map set and remove carry one more Key segment, held apart from the path.
  extra_key_ = op.kind == CrdtOp::Kind::MapSet || op.kind == CrdtOp::Kind::MapRemove ? op.key : nullptr;
  mode_ = Mode::Whole;
  ids_.clear();
  keys_.clear();
  switch (op.kind) {
    // set_add refreshes the member under the key passed in; set_remove uses the op's own key.
    case CrdtOp::Kind::SetAdd:
      member_ = member_key;
      mode_ = Mode::Member;
      break;
    case CrdtOp::Kind::SetRemove:
      member_ = op.key;
      mode_ = Mode::Member;
      break;
    case CrdtOp::Kind::SequenceInsert:
      // An insert of n values creates the ids (dot counter, dot replica, 0..n-1); those are the
      // elements refreshed.
      for (std::size_t i = 0; i < op.values->size(); ++i) {
        ids_.push_back(InternedElementId{op.dot.counter, op.dot.replica, static_cast<std::uint32_t>(i)});
      }
      mode_ = Mode::Elements;
      break;
    case CrdtOp::Kind::SequenceDelete:
      ids_ = op.ids;
      mode_ = Mode::Elements;
      break;
    default: break;
  }

  // A register root with an empty target path is replaced whole, saved under an empty key stack.
  if (target_size() == 0 && root_.is(Node::Kind::Register)) {
    changes_.save(keys_, &live_.value);
    WW_TRY_ASSIGN(std::optional<Value> v, full(root_, policy_, nullptr));
    if (!v) return Error::custom(kRootRemoved);
    return replace(live_.value, std::move(*v));
  }
  Result<bool> changed = node(root_, policy_, nullptr, live_.value, 0, false);
  // A large operation's storage is not kept for the next one.
  constexpr std::size_t kKept = 256;
  if (ids_.capacity() > kKept) std::vector<InternedElementId>().swap(ids_);
  if (places_.capacity() > kKept) std::vector<Place>().swap(places_);
  if (next_.capacity() > kKept) std::vector<std::optional<Value>>().swap(next_);
  return changed;
}

Result<bool> Refresher::node(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed, Value& cur,
                             std::size_t depth, bool saved) {
  // A node whose kind differs from its policy is refused here rather than materialized.
  if (node.kind() != policy.kind()) return Error::custom(kIncompatibleState);
  // At the target, only a set operation on a set and a sequence operation on a sequence are
  // narrowed to one member or to the op's elements; any other case is replaced whole.
  if (depth == target_size()) {
    if (mode_ == Mode::Member && node.is(Node::Kind::Set)) {
      return set_member(node, policy, removed, cur, depth, *member_, false, saved);
    }
    if (mode_ == Mode::Elements && node.is(Node::Kind::Sequence)) {
      return sequence_elements(node, policy, removed, cur, depth, ids_, false, saved);
    }
    return whole(node, policy, removed, cur, saved);
  }
  switch (target_kind(depth)) {
    case Seg::Key:
      if (node.is(Node::Kind::Map)) return map_entry(node, policy, removed, cur, depth, saved);
      break;
    case Seg::Member:
      if (node.is(Node::Kind::Set)) return set_member(node, policy, removed, cur, depth, target_key(depth), true, saved);
      break;
    case Seg::Element:
      // On the way down, an Element segment is refreshed as a one-id list with descend set, so
      // only that element's subtree is followed.
      if (node.is(Node::Kind::Sequence)) {
        return sequence_elements(node, policy, removed, cur, depth, {op_->path[depth].id}, true, saved);
      }
      break;
  }
  return whole(node, policy, removed, cur, saved);
}

Result<bool> Refresher::map_entry(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed,
                                  Value& cur, std::size_t depth, bool saved) {
  const std::string& key = target_key(depth);
  const Entry* entry = node.map()->find(key);
  // A missing entry or a stored value that is not a map means the shapes disagree, so the node is
  // redone whole.
  if (entry == nullptr || !cur.is(Value::Kind::Map)) return whole(node, policy, removed, cur, saved);
  const CrdtPolicy& child = policy.map()->child(key);
  RemovedChain link{};
  const RemovedChain* r = extend_removed(removed, entry->removed, link);
  // Visible when some entry dot survives the removals chained from above plus the entry's own.
  const bool visible = !all_removed(entry->dots, r, replicas_);

  Value::Map& values = cur.as_map();
  auto it = values.find(key);
  const bool had = it != values.end();
  // Not shown before and not shown now: nothing changes and nothing is saved.
  if (!had && !visible) return false;

  // keys_ holds the map keys from the root down to the current value; Pop removes this key on
  // every return, error returns included, so a save made below sees the full key path.
  keys_.push_back(&key);
  struct Pop {
    std::vector<const std::string*>& keys;
    ~Pop() { keys.pop_back(); }
  } pop{keys_};

  if (!had) {
    // Saving nullptr records that the key had no value before.
    if (!saved) changes_.save(keys_, nullptr);
    WW_TRY_ASSIGN(std::optional<Value> v, full(entry->node, child, r));
    // A visible entry whose node yields nothing shows as null.
    Value next = v ? std::move(*v) : Value::null();
    live_.nan_count += count_nans(next);
    values.emplace(key, std::move(next));
    return true;
  }
  if (!visible) {
    if (!saved) changes_.save(keys_, &it->second);
    live_.nan_count -= count_nans(it->second);
    values.erase(it);
    return true;
  }
  Value& slot = it->second;
  const bool last = depth + 1 == target_size();
  // A target that is the entry itself in Whole mode, or a non-container node, is materialized
  // again; otherwise the refresh goes one level deeper.
  if ((last && mode_ == Mode::Whole) || !is_container(entry->node, child)) {
    if (!saved) changes_.save(keys_, &slot);
    WW_TRY_ASSIGN(std::optional<Value> v, full(entry->node, child, r));
    return replace(slot, v ? std::move(*v) : Value::null());
  }
  // Map keys lead further down; a set or sequence below is one place, which
  // records itself.
  return this->node(entry->node, child, r, slot, depth + 1, saved);
}

Result<bool> Refresher::set_member(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed,
                                   Value& cur, std::size_t depth, const std::string& key, bool descend,
                                   bool saved) {
  const EntryTable& set = *node.set();
  const Entry* m = set.find(key);
  if (m == nullptr) return false;
  if (!cur.is(Value::Kind::List)) return whole(node, policy, removed, cur, saved);
  const CrdtPolicy& element = *policy.set()->element;

  // The member's place in the list: the members before it that show.
  std::size_t before = 0;
  // `before` counts present members ahead of the target in the set's iteration order, `others` all
  // present members but it. Example: A shown, B target, C shown gives before 1, others 2; a stored
  // list of 3 means B showed at index 1, a list of 2 that it did not.
  std::size_t others = 0;
  bool passed = false;
  set.for_each([&](const Entry& e) {
    if (&e == m) {
      passed = true;
      return;
    }
    if (!member_present(e, removed, replicas_)) return;
    ++others;
    if (!passed) ++before;
  });
  Value::List& list = cur.as_list();
  // Any other list size means the stored list does not match the set, so it is redone whole.
  if (list.size() != others && list.size() != others + 1) return whole(node, policy, removed, cur, saved);
  const bool had = list.size() == others + 1;
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(before);
  auto erase = [&]() -> bool {
    if (!had) return false;
    if (!saved) changes_.save(keys_, &cur);
    live_.nan_count -= count_nans(*at);
    list.erase(at);
    return true;
  };

  RemovedChain link{};
  const RemovedChain* r = extend_removed(removed, m->removed, link);
  if (all_removed(m->dots, r, replicas_)) return erase();
  // A shown container member is edited in place: the list edit at its index is saved, and
  // saved=true keeps its subtree from saving again.
  if (had && descend && is_container(m->node, element)) {
    if (!saved) note_list_edit(cur, before, false);
    return this->node(m->node, element, r, *at, depth + 1, true);
  }
  WW_TRY_ASSIGN(std::optional<Value> v, full(m->node, element, r));
  // A member whose node yields nothing is dropped from the list.
  if (!v) return erase();
  if (!saved) note_list_edit(cur, before, !had);
  if (had) return replace(*at, std::move(*v));
  live_.nan_count += count_nans(*v);
  list.insert(at, std::move(*v));
  return true;
}

Result<bool> Refresher::sequence_elements(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed,
                                          Value& cur, std::size_t depth, const std::vector<InternedElementId>& ids,
                                          bool descend, bool saved) {
  // The shown sizes below are kept in the elements: the node is ours to update.
  SequenceNode& seq = const_cast<SequenceNode&>(*node.sequence());
  const SequencePolicy& sp = *policy.sequence();
  const CrdtPolicy& element = *sp.element;
  const bool as_string = sp.materialization == SequenceMaterialization::String;
  // settled_order brings the order up to date; if that relaid it, stored positions and shown sizes
  // no longer fit, so the value is redone whole.
  seq.settled_order(replicas_);
  if (seq.order.take_relaid() || !cur.is(as_string ? Value::Kind::Str : Value::Kind::List)) {
    return whole(node, policy, removed, cur, saved);
  }
  // None of the ids is in the order, so nothing shown changes.
  if (!find_places(seq, ids)) return false;

  // A change inside one element of a list, which keeps showing. Descending
  // returns at once, so the places' storage is free to be used again down
  // there.
  if (descend && !as_string) {
    const Place& place = places_.front();
    const Element& e = seq.elements[place.handle];
    // Only an element that showed and still shows, with a container node, is descended into;
    // otherwise its place gets a new value below.
    if (seq.order.shown(place.at) != 0 && showable(e, removed) && is_container(e.node, element)) {
      // In a list each shown element shows one item, so the count shown before it is its index.
      const std::size_t index = place.before.shown;
      if (!saved) note_list_edit(cur, index, false);
      return this->node(e.node, element, removed, cur.as_list()[index], depth + 1, true);
    }
  }

  WW_TRY(new_values(seq, element, removed, as_string));
  // The edit is noted before splicing, while cur and the order's shown sizes still describe the
  // old value.
  if (!saved) note_elements_edit(seq.order, cur, as_string);
  return as_string ? splice_string(seq.order, cur.as_str()) : splice_list(seq.order, cur.as_list());
}

bool Refresher::find_places(const SequenceNode& seq, const std::vector<InternedElementId>& ids) {
  places_.clear();
  for (const InternedElementId& id : ids) {
    const std::uint32_t h = seq.find(id, replicas_);
    if (h == kNoHandle || !seq.elements[h].inserted) continue;  // not in the order: never shown
    const SequenceOrder::Cursor at = seq.order.find(seq.elements[h], h);
    const Place* last = places_.empty() ? nullptr : &places_.back();
    // Counted on from the place before when it lies just before in the same block.
    places_.push_back(Place{at, h,
                            last != nullptr && last->at.block == at.block && last->at.slot < at.slot
                                ? seq.order.before(at, last->at, last->before)
                                : seq.order.before(at)});
  }
  // False means no id is in the order.
  if (places_.empty()) return false;
  // The elements of one insert come in order already.
  auto by_position = [](const Place& a, const Place& b) { return a.before.index < b.before.index; };
  // Sorting by position brings places of one handle together, so unique can drop the repeats.
  if (!std::is_sorted(places_.begin(), places_.end(), by_position)) {
    std::sort(places_.begin(), places_.end(), by_position);
  }
  places_.erase(std::unique(places_.begin(), places_.end(),
                            [](const Place& a, const Place& b) { return a.handle == b.handle; }),
                places_.end());
  return true;
}

bool Refresher::showable(const Element& e, const RemovedChain* removed) const {
  // An element shows when its node is present, it is not deleted, and no removal above covers its
  // dot.
  return e.node.present() && !e.deleted && !removed_contains(removed, e.id.dot(), replicas_);
}

Status Refresher::new_values(const SequenceNode& seq, const CrdtPolicy& element, const RemovedChain* removed,
                             bool as_string) {
  // The new values first (a child's error comes before any string check),
  // then the string checks, both in visible order.
  next_.clear();
  next_.resize(places_.size());
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Element& e = seq.elements[places_[i].handle];
    // An element that does not show leaves an empty slot in next_, meaning it will show nothing.
    if (!showable(e, removed)) continue;
    WW_TRY_ASSIGN(next_[i], full(e.node, element, removed));
  }
  if (as_string) {
    for (const std::optional<Value>& v : next_) {
      if (v) WW_TRY(check_string_element(*v));
    }
  }
  return {};
}

void Refresher::note_elements_edit(const SequenceOrder& order, const Value& cur, bool as_string) {
  // One element that stays or arrives in a list is one edit; anything else
  // needs the whole value before.
  const Place& first = places_.front();
  // Whether the first place showed before this operation; shown sizes are only updated later, by
  // the splice.
  const bool shown = order.shown(first.at) != 0;
  if (!as_string && places_.size() == 1 && next_.front()) {
    note_list_edit(cur, first.before.shown, !shown);
  } else if (!as_string && appends_only(order, cur.as_list().size())) {
    // Elements appended to a list: each is one Insert.
    const auto added = static_cast<std::size_t>(
        std::count_if(next_.begin(), next_.end(), [](const auto& v) { return v.has_value(); }));
    if (added != 0) {
      // The edit starts at the list's end, has no old element and counts the appended items;
      // nothing is saved when none of them shows.
      changes_.save_list_edit(keys_, cur, ChangeTrie::ListEdit{cur.as_list().size(), std::nullopt, added});
    }
  } else if (as_string && places_.size() == 1 && (shown || next_.front())) {
    // The bytes of one element: its span now, and what replaces it.
    changes_.save_string_edit(keys_, cur, first.before.shown, order.shown(first.at),
                              next_.front() ? next_.front()->as_str().size() : 0);
  } else if (places_.size() > 1 || shown || next_.front()) {
    changes_.save(keys_, &cur);
  }
}

bool Refresher::appends_only(const SequenceOrder& order, std::size_t size) const {
  // An append is a place that showed nothing and has exactly the list's current size shown before
  // it.
  return std::all_of(places_.begin(), places_.end(),
                     [&](const Place& p) { return p.before.shown == size && order.shown(p.at) == 0; });
}

bool Refresher::splice_string(SequenceOrder& order, std::string& text) {
  bool changed = false;
  // For strings, order.shown holds each element's byte length in the text, and before.shown the
  // bytes ahead of it.
  auto put = [&](const Place& p, const std::optional<Value>& v, std::string& out) {
    const std::size_t old_len = order.shown(p.at);
    const std::size_t new_len = v ? v->as_str().size() : 0;
    // Counted as a change when either side has bytes and the lengths or the bytes differ.
    if ((old_len != 0 || new_len != 0) &&
        (old_len != new_len || text.compare(p.before.shown, old_len, v->as_str()) != 0)) {
      changed = true;
    }
    if (v) out.append(v->as_str());
    order.set_shown(p.at, static_cast<std::uint8_t>(new_len));
    return old_len;
  };
  if (places_.size() == 1) {
    const Place& p = places_.front();
    std::string now;
    const std::size_t old_len = put(p, next_.front(), now);
    text.replace(p.before.shown, old_len, now);
    return changed;
  }
  // The text from the first place on, made again.
  const std::size_t from = places_.front().before.shown;
  std::string rest;
  rest.reserve(text.size() - from + places_.size() * 4);
  std::size_t pos = from;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Place& p = places_[i];
    rest.append(text, pos, p.before.shown - pos);
    pos = p.before.shown + put(p, next_[i], rest);
  }
  rest.append(text, pos);
  text.resize(from);
  text.append(rest);
  return changed;
}

bool Refresher::splice_list(SequenceOrder& order, Value::List& list) {
  bool changed = false;
  // Element `p` into `out`: its new value, in place of what it showed.
  auto put = [&](const Place& p, std::optional<Value>& v, Value::List& out, std::size_t at) {
    const bool was_shown = order.shown(p.at) != 0;
    order.set_shown(p.at, v ? 1 : 0);
    if (was_shown && v) {
      changed = replace(list[at], std::move(*v)) || changed;
      // When rebuilding, a kept item is moved out of list into rest.
      if (&out != &list) out.push_back(std::move(list[at]));
    } else if (was_shown) {
      live_.nan_count -= count_nans(list[at]);
      // With one place the list is edited directly; when rebuilding, a dropped item is simply not
      // copied.
      if (&out == &list) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
      changed = true;
    } else if (v) {
      live_.nan_count += count_nans(*v);
      if (&out == &list) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(*v));
      } else {
        out.push_back(std::move(*v));
      }
      changed = true;
    }
    return was_shown ? 1 : 0;
  };
  if (places_.size() == 1) {
    put(places_.front(), next_.front(), list, places_.front().before.shown);
    return changed;
  }
  // The list from the first place on, made again.
  const std::size_t from = places_.front().before.shown;
  Value::List rest;
  rest.reserve(list.size() - from + places_.size());
  // Example: list [a,b,c], places at index 1 (b deleted) and index 3 (new item n): b is skipped, c
  // copied, n added, giving rest [c,n] and list [a,c,n].
  std::size_t pos = from;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Place& p = places_[i];
    for (; pos < p.before.shown; ++pos) rest.push_back(std::move(list[pos]));
    pos += put(p, next_[i], rest, p.before.shown);
  }
  for (; pos < list.size(); ++pos) rest.push_back(std::move(list[pos]));
  // When the first place is at 0, the rebuilt tail is the whole list.
  if (from == 0) {
    list = std::move(rest);
  } else {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
    list.insert(list.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  }
  return changed;
}

void Refresher::note_list_edit(const Value& list, std::size_t index, bool insertion) {
  ChangeTrie::ListEdit edit{index, std::nullopt};
  // An insertion has no old element; any other edit keeps a copy of the item it replaces.
  if (!insertion) edit.old_element = list.as_list()[index];
  changes_.save_list_edit(keys_, list, std::move(edit));
}

Result<bool> Refresher::whole(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed, Value& cur,
                              bool saved) {
  // The whole current value is saved unless an ancestor already recorded it.
  if (!saved) changes_.save(keys_, &cur);
  WW_TRY_ASSIGN(std::optional<Value> v, full(node, policy, removed));
  if (!v) return Error::custom(kIncompatibleState);  // only a register is ever absent
  return replace(cur, std::move(*v));
}

Result<std::optional<Value>> Refresher::full(const Node& node, const CrdtPolicy& policy, const RemovedChain* removed) {
  return materialize_filtered(node, policy, removed, replicas_, OrderSource::Live);
}

bool Refresher::replace(Value& slot, Value next) {
  // nan_count is adjusted only when the values differ; slot is assigned either way.
  const bool changed = !(slot == next);
  if (changed) {
    live_.nan_count -= count_nans(slot);
    live_.nan_count += count_nans(next);
  }
  slot = std::move(next);
  return changed;
}

}  // namespace ww::crdt::reducer
