/*
 * Carries out the Editor's tree changes and the Journal's undo. Each Editor method makes its
 * change and, when it has a journal, records what is needed to reverse it. It skips the record
 * when the change falls on an element made in the current call, because undoing that element's
 * creation already covers it. rollback pops the records latest first, keeping the sequence orders
 * in step through their on_uninserted, on_undeleted and invalidate hooks. It then erases the
 * logged dots from the OpLog. begin_call bumps the call number, which is what marks elements as
 * made in the current call.
 */
#include "crdt/reducer/document/edit.h"

#include <utility>

namespace ww::crdt::reducer {
namespace {

// Merges several lambdas into one callable, so a single std::visit handles every record type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void Journal::rollback(OpLog& log, const ReplicaTable& replicas) {
  while (!records_.empty()) {
    std::visit(Overloaded{
                   [&](EntryCreated& r) { r.table->erase_latest(r.key); },
                   [&](DotAdded& r) { r.set->erase(r.dot, replicas); },
                   [&](ElementCreated& r) {
                     // Indexes are undone from highest to lowest: a record with index 3 and count
                     // 3 erases 5, 4, then 3, the reverse of their making, so each erase_latest
                     // removes the element made last.
                     for (std::uint32_t k = r.count; k-- > 0;) {
                       InternedElementId id = r.id;
                       id.index += k;
                       // A placed element is first taken out of the order, as undoing an
                       // InsertedMarked would. For a joined run, the relay flag is true if any
                       // element in the run needed a relay.
                       if (r.placed) {
                         const std::uint32_t h = r.seq->find(id, replicas);
                         r.seq->elements[h].inserted = false;
                         r.seq->order.on_uninserted(*r.seq, h, r.relay, replicas);
                       }
                       r.seq->erase_latest(id, replicas);
                     }
                   },
                   [&](AfterSet& r) {
                     r.element->after = r.old;
                     // Only an element already in the order needs the order invalidated when its
                     // anchor changes back.
                     if (r.element->inserted) r.seq->order.invalidate();
                   },
                   [&](ElementNodeMade& r) { r.element->node = Node(); },
                   [&](InsertedMarked& r) {
                     r.seq->elements[r.handle].inserted = false;
                     r.seq->order.on_uninserted(*r.seq, r.handle, r.relay, replicas);
                   },
                   [&](DeleteCreated& r) {
                     r.seq->erase_delete(r.id, replicas);
                     const std::uint32_t h = r.seq->find(r.id, replicas);
                     // The deletion record can name an element that does not exist yet; then only
                     // the record is removed.
                     if (h == kNoHandle) return;
                     Element& e = r.seq->elements[h];
                     e.deleted = false;
                     r.seq->order.on_undeleted(e, h);
                   },
                   [&](DeleteDotAdded& r) {
                     if (DeleteRecord* d = r.seq->find_delete(r.id, replicas)) d->dots.erase(r.dot, replicas);
                   },
                   [&](RegisterWritten& r) {
                     // Puts back the value and dot that write_register moved out when it recorded
                     // the write.
                     r.node->value() = std::move(r.value);
                     r.node->set_dot(r.dot);
                   },
               },
               records_.back());
    records_.pop_back();
  }
  // Logged dots live in the OpLog, not in the tree, so they are undone separately once the tree
  // records are done.
  for (const InternedDot& dot : logged_) log.erase(dot, replicas);
  logged_.clear();
  trim();
}

void Journal::trim() {
  // Storage above 1024 bytes is released by swapping with an empty vector. Smaller storage keeps
  // its capacity for the next call.
  if (records_.capacity() * sizeof(Record) > 1024) std::vector<Record>().swap(records_);
  if (logged_.capacity() * sizeof(InternedDot) > 1024) std::vector<InternedDot>().swap(logged_);
}

void Journal::begin_call() {
  trim();
  records_.clear();
  logged_.clear();
  // After the bump, elements made in earlier calls no longer pass made_in_call.
  ++call_;
}

bool Journal::note_placed(const SequenceNode* seq, const InternedElementId& id, bool relay) {
  if (records_.empty()) return false;
  auto* made = std::get_if<ElementCreated>(&records_.back());
  if (made == nullptr || made->seq != seq || !(made->id == id)) return false;
  made->placed = true;
  made->relay = relay;
  // Joins the latest record into the one before it. For example, a placed run with index 0 and
  // count 2 of the same dot, followed by index 2, becomes one record with count 3.
  if (records_.size() > 1) {
    auto* run = std::get_if<ElementCreated>(&records_[records_.size() - 2]);
    if (run != nullptr && run->placed && run->seq == seq && run->id.dot() == id.dot() &&
        run->id.index + run->count == id.index) {
      ++run->count;
      run->relay = run->relay || relay;
      records_.pop_back();
    }
  }
  return true;
}

bool Editor::add_dot(InternedDotSet& set, const InternedDot& dot) {
  const bool inserted = set.insert(dot, replicas_);
  // Only a dot that was really inserted is recorded, so rollback never removes a dot that was
  // already present.
  if (inserted && journal_ != nullptr) journal_->record(Journal::DotAdded{&set, dot});
  return inserted;
}

void Editor::add_dots(InternedDotSet& set, const std::vector<InternedDot>& dots) {
  for (const InternedDot& d : dots) add_dot(set, d);
}

Entry& Editor::entry(EntryTable& table, std::string_view key, Node::Kind kind) {
  auto [entry, created] = table.find_or_add(key, kind);
  if (created && journal_ != nullptr) journal_->record(Journal::EntryCreated{&table, std::string(key)});
  return *entry;
}

std::uint32_t Editor::element(SequenceNode& seq, const InternedElementId& id) {
  auto [h, created] = seq.find_or_add(id, replicas_);
  if (created && journal_ != nullptr) {
    journal_->record(Journal::ElementCreated{&seq, id});
    // The first element made in a call records the call number and its handle. made_in_call then
    // treats any handle at or above first_made as fresh.
    if (seq.made_in_call != journal_->call()) {
      seq.made_in_call = journal_->call();
      seq.first_made = h;
    }
  }
  return h;
}

void Editor::set_after(SequenceNode& seq, std::uint32_t h, const InternedElementId& after) {
  Element& e = seq.elements[h];
  if (e.after == after) return;
  // A fresh element needs no AfterSet record, because erasing it on rollback discards its anchor
  // too.
  if (journal_ != nullptr && !made_in_call(seq, h)) journal_->record(Journal::AfterSet{&seq, &e, e.after});
  e.after = after;
  // An element that moves to another anchor moves its whole subtree.
  if (e.inserted) seq.order.invalidate();
}

Node& Editor::element_node(SequenceNode& seq, std::uint32_t h, Node::Kind kind) {
  Element& e = seq.elements[h];
  const bool fresh = journal_ != nullptr && made_in_call(seq, h);
  if (!e.node.present()) {
    e.node = Node::empty(kind);
    if (journal_ != nullptr && !fresh) journal_->record(Journal::ElementNodeMade{&e});
  }
  // Remembering this node lets write_register skip the record for a register write into a fresh
  // element.
  if (fresh) fresh_node_ = &e.node;
  return e.node;
}

void Editor::mark_inserted(SequenceNode& seq, std::uint32_t h) {
  Element& e = seq.elements[h];
  if (e.inserted) return;
  e.inserted = true;
  const bool relay = seq.order.on_inserted(seq, h, replicas_);
  // For a fresh element, the placing is folded into its ElementCreated record when that is the
  // latest record; otherwise it gets its own InsertedMarked.
  if (journal_ != nullptr && !(made_in_call(seq, h) && journal_->note_placed(&seq, e.id, relay))) {
    journal_->record(Journal::InsertedMarked{&seq, h, relay});
  }
}

void Editor::add_delete(SequenceNode& seq, const InternedElementId& id, const InternedDot& dot) {
  auto [record, created] = seq.delete_record(id, replicas_);
  // When the record is newly created, undoing DeleteCreated erases the whole record, this dot
  // included, so no DeleteDotAdded is needed.
  const bool added = record->dots.insert(dot, replicas_);
  if (created) {
    if (journal_ != nullptr) journal_->record(Journal::DeleteCreated{&seq, id});
    const std::uint32_t h = seq.find(id, replicas_);
    // The deleted element may not have arrived yet; if so, only the record exists until it does.
    if (h != kNoHandle) {
      Element& e = seq.elements[h];
      e.deleted = true;
      seq.order.on_deleted(e, h);
    }
  } else if (added && journal_ != nullptr) {
    journal_->record(Journal::DeleteDotAdded{&seq, id, dot});
  }
}

void Editor::write_register(Node& reg, const Value& value, const InternedDot& dot) {
  if (journal_ != nullptr && &reg != fresh_node_) {
    // The old value is moved into the record before being overwritten, which saves a copy.
    journal_->record(Journal::RegisterWritten{&reg, std::move(reg.value()), reg.dot()});
  }
  reg.value() = StoredValue(value);
  reg.set_dot(dot);
}

}  // namespace ww::crdt::reducer
