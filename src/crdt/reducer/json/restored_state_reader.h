// The reader of saved states (restored_state.h), over the text and over
// JSON held whole: the pieces that both of its modes share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "crdt/reducer/json/from_text.h"
#include "crdt/reducer/json/restored_state.h"
#include "crdt/reducer/json/shapes.h"
#include "format/json/tagged.h"
#include "format/json/text_de.h"
#include "format/record/keyed.h"
#include "format/record/option.h"
#include "format/record/pair.h"
#include "value/value_read.h"
#include "value/value_text_read.h"

// The reader works in two modes over the same code. Everything but the root
// node is read straight from the text, as the general reader reads it. The
// root node, which the general reader reads whole before it builds it
// (a record tagged by a member inside it), is read from the text in one pass
// too while its nodes have their tag first, and a node that does not is
// read whole and built there, alone. Anything that goes wrong inside the
// root (a fault, or a liberty this pass does not take: a kind given by its
// index, an unknown member of an entry) sends the reader back to the
// root's start, to read it as the general reader does: whole, then built,
// which gives the state or the error with its text, place and order.

namespace ww::crdt::reducer::restore {

// A node from the content of a node read whole (restored_node_build.cpp).
// The builds over JSON held whole have a file of their own: the one pass
// over the text is compiled alone, which keeps its code as it was when it
// was the only reader in its file.
Result<Node> build_restored_node(RestoredState& state, const json::TaggedContent& content);

// Each file that includes this header has its own copy of the reader.
namespace {

using json::TextDe;

// In one pass from the text an unknown member of an entry is not skipped
// but refused, and the root read again whole: skipping it unread could
// take what reading it whole refuses.
constexpr rec::RecordShape strict(rec::RecordShape shape) {
  shape.deny_unknown = true;
  return shape;
}
inline constexpr rec::RecordShape kStrictMapEntry = strict(shapes::kMapEntry);
inline constexpr rec::RecordShape kStrictSetEntry = strict(shapes::kSetEntry);
inline constexpr rec::RecordShape kStrictSequenceEntry = strict(shapes::kSequenceEntry);

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline Status status_of(Result<std::uint64_t> r) {
  if (!r.ok()) return r.take_error();
  return {};
}

// Interns a replica from its text, looked at only.
struct InternVisitor : rec::Visitor<InternVisitor, std::uint32_t> {
  static constexpr bool kBorrowsStr = true;
  ReplicaTable* replicas;
  std::string expecting() const { return "a string"; }
  Result<std::uint32_t> visit_str(rec::Ctx, std::string_view v) const { return replicas->intern(v); }
};

// A fingerprint text, looked at only.
struct FingerprintVisitor : rec::Visitor<FingerprintVisitor, bool> {
  static constexpr bool kBorrowsStr = true;
  RestoredState* state;
  InternedDot dot;
  std::string expecting() const { return "a string"; }
  Result<bool> visit_str(rec::Ctx, std::string_view v) const {
    state->add_fingerprint(dot, v);
    return true;
  }
};

template <class Each>
struct ListVisitor : rec::Visitor<ListVisitor<Each>, bool> {
  Each* each;
  std::string expecting() const { return "a sequence"; }
  template <class S>
  Result<bool> visit_seq(rec::Ctx, S& seq) {
    for (;;) {
      WW_TRY_ASSIGN(bool more, seq.next([&](auto& d) -> Status { return (*each)(d); }));
      if (!more) return true;
    }
  }
};

// The entries of a map or set node: `Reader::entry` reads each.
template <class Reader>
struct EntriesVisitor : rec::Visitor<EntriesVisitor<Reader>, bool> {
  Reader* reader;
  std::vector<Entry>* read;
  bool map;
  std::string expecting() const { return "a map"; }
  template <class M>
  Result<bool> visit_map(rec::Ctx, M& m) {
    for (;;) {
      std::string key;
      WW_TRY_ASSIGN(bool more, m.next_key([&](auto& kd) -> Status {
        WW_TRY_ASSIGN(key, kd.str(rec::StringVisitor{}));
        return {};
      }));
      if (!more) return true;
      WW_TRY(m.next_value([&](auto& d) { return reader->entry(d, std::move(key), map, *read); }));
    }
  }
};

// Items read in order into a table that takes them only in ascending
// order: each goes in as it comes while they ascend; from the first that
// does not, the rest wait, and at the end the whole table is put in order
// again (items that compare equal staying in the order read).
template <class Item>
struct Ascending {
  std::vector<Item> late;
  template <class Push>
  void add(Item&& item, bool after_last, Push&& push) {
    if (late.empty() && after_last) {
      push(std::move(item));
    } else {
      late.push_back(std::move(item));
    }
  }
  // `all` receives what went in, then the late items are added and all
  // sorted; the caller builds the table again from `all`.
  template <class Less>
  bool sort(std::vector<Item>& all, Less&& less) {
    if (late.empty()) return false;
    for (Item& item : late) all.push_back(std::move(item));
    std::stable_sort(all.begin(), all.end(), less);
    return true;
  }
};

class StateReader {
 public:
  explicit StateReader(RestoredState& state) : state_(state), replicas_(state.replicas) {}

  // The whole saved state, from the text.
  Status whole(TextDe& de);

  template <class D>
  Result<InternedDot> dot(D& de) {
    InternedDot d;
    WW_TRY(rec::read_fields(
        de, shapes::kDot,
        rec::fields([&](auto& x) { return rec::assign(d.counter, rec::read_u64(x)); },
                    [&](auto& x) { return rec::assign(d.replica, x.str(InternVisitor{{}, &replicas_})); })));
    return d;
  }

  template <class D>
  Result<InternedElementId> element_id(D& de) {
    InternedDot d;
    std::uint32_t index = 0;
    WW_TRY(rec::read_fields(de, shapes::kElementId,
                            rec::fields([&](auto& x) { return rec::assign(d, dot(x)); },
                                        [&](auto& x) { return rec::assign(index, rec::read_u32(x)); })));
    return InternedElementId{d.counter, d.replica, index};
  }

  // A list, each element handed to each(de).
  template <class D, class Each>
  Status list(D& de, Each&& each) {
    auto r = de.seq(ListVisitor<std::remove_reference_t<Each>>{{}, &each});
    if (!r.ok()) return r.take_error();
    return {};
  }

  // Dots in any order; a repeated one is kept once.
  template <class D>
  Status dots(D& de, std::vector<InternedDot>& out) {
    bool ascending = true;
    WW_TRY(list(de, [&](auto& d) -> Status {
      WW_TRY_ASSIGN(InternedDot x, dot(d));
      if (!out.empty() && !replicas_.less(out.back(), x)) ascending = false;
      out.push_back(x);
      return {};
    }));
    if (!ascending) {
      std::sort(out.begin(), out.end(), [&](const InternedDot& a, const InternedDot& b) { return replicas_.less(a, b); });
      out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return {};
  }

  template <class D>
  Result<InternedDotSet> dot_set(D& de) {
    InternedDotSet out;
    std::vector<InternedDot> late;
    WW_TRY(list(de, [&](auto& d) -> Status {
      WW_TRY_ASSIGN(InternedDot x, dot(d));
      if (late.empty() && (out.empty() || replicas_.less(out.back(), x))) {
        out.push_back(x);
      } else {
        late.push_back(x);
      }
      return {};
    }));
    if (late.empty()) return out;
    std::vector<InternedDot> all;
    out.for_each([&](const InternedDot& d) { all.push_back(d); });
    all.insert(all.end(), late.begin(), late.end());
    std::sort(all.begin(), all.end(), [&](const InternedDot& a, const InternedDot& b) { return replicas_.less(a, b); });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    InternedDotSet sorted;
    for (const InternedDot& d : all) sorted.push_back(d);
    return sorted;
  }

  template <class D>
  Status context(D& de) {
    return status_of(rec::read_fields(
        de, shapes::kContext,
        rec::fields(
            [&](auto& d) {
              return rec::assign(state_.compacted,
                                 rec::read_keyed<ReplicaCounters>(d, [](auto& x) { return rec::read_u64(x); }));
            },
            [&](auto& d) { return dots(d, state_.dots); })));
  }

  // [[dot, "sha256:..."], ...] in any order; a dot given twice fails, once
  // the whole list is read.
  template <class D>
  Status fingerprints(D& de) {
    std::vector<RestoredState::Fingerprint>& table = state_.fingerprints;
    bool ascending = true;
    WW_TRY(list(de, [&](auto& d) -> Status {
      InternedDot got;
      auto pair = rec::read_pair<bool, bool>(
          d,
          [&](auto& x) -> Result<bool> {
            WW_TRY_ASSIGN(got, dot(x));
            if (!table.empty() && !replicas_.less(table.back().dot, got)) ascending = false;
            return true;
          },
          [&](auto& x) { return x.str(FingerprintVisitor{{}, &state_, got}); });
      if (!pair.ok()) return pair.take_error();
      return {};
    }));
    if (ascending) return {};
    auto less = [&](const RestoredState::Fingerprint& a, const RestoredState::Fingerprint& b) {
      return replicas_.less(a.dot, b.dot);
    };
    std::stable_sort(table.begin(), table.end(), less);
    for (std::size_t i = 1; i < table.size(); ++i) {
      if (table[i - 1].dot == table[i].dot) return Error::custom("duplicate operation fingerprint dot");
    }
    return {};
  }

  // The root node: in one pass while that serves, else as the general
  // reader reads it.
  Status root(TextDe& de);

  // A node nested in the root.
  template <class D>
  Result<Node> node(D& de) {
    if constexpr (kFromText<D>) {
      if (tag_stands_first(de.lexer())) return node_tag_first(de);
    }
    return node_in_two_steps(de);
  }

  template <class D>
  Status entry(D& de, std::string key, bool map, std::vector<Entry>& read) {
    const rec::RecordShape& shape = kFromText<D> ? (map ? kStrictMapEntry : kStrictSetEntry)
                                                 : (map ? shapes::kMapEntry : shapes::kSetEntry);
    Entry& e = read.emplace_back();
    e.key = std::move(key);
    return status_of(rec::read_fields(de, shape,
                                      rec::fields([&](auto& d) { return rec::assign(e.node, node(d)); },
                                                  [&](auto& d) { return rec::assign(e.dots, dot_set(d)); },
                                                  [&](auto& d) { return rec::assign(e.removed, dot_set(d)); },
                                                  [&](auto& d) { return rec::assign(e.removal_ops, dot_set(d)); })));
  }

 private:

  // A node from the text, its tag first, its fields read as they come.
  Result<Node> node_tag_first(TextDe& de);

  // A node read whole (from the text: buffered; held already: in place),
  // then built.
  template <class D>
  Result<Node> node_in_two_steps(D& de) {
    WW_TRY_ASSIGN(json::TaggedContent content,
                  json::read_tagged(de, schema::kTag, shapes::kNodeWhat, rec::variant_names(schema::kNodeTags)));
    if constexpr (kFromText<D>) {
      return build_restored_node(state_, content);
    } else {
      return built(content);
    }
  }

 public:
  // The node that the content of a node read whole holds.
  template <class Content>
  Result<Node> built(const Content& content) {
    Node out = Node::empty(static_cast<Node::Kind>(content.tag));
    NodeFields fields;
    WW_TRY(content.read_fields(shapes::kNodes[content.tag],
                               [&](std::size_t i, auto& d) { return node_field(out, fields, i, d); }));
    WW_TRY(finish(out, fields));
    return out;
  }

 private:

  // What a node's fields give that goes into the node once all are read.
  struct NodeFields {
    std::optional<Value> value;
    std::optional<InternedDot> dot;
    std::vector<Entry> entries;
    Ascending<Element> elements;
    Ascending<DeleteRecord> deletes;
  };

  template <class D>
  Status node_field(Node& out, NodeFields& fields, std::size_t i, D& d) {
    switch (out.kind()) {
      case Node::Kind::Register:
        if (i == 0) return rec::read_option(d, [](auto& x) { return value(x); }, fields.value);
        return rec::read_option(d, [&](auto& x) { return dot(x); }, fields.dot);
      case Node::Kind::Map:
      case Node::Kind::Set: {
        auto r = d.map(EntriesVisitor<StateReader>{{}, this, &fields.entries, out.is(Node::Kind::Map)});
        if (!r.ok()) return r.take_error();
        return {};
      }
      case Node::Kind::Sequence: break;
    }
    if (i == 0) return sequence_entries(d, *out.sequence(), fields.elements);
    return sequence_deletes(d, *out.sequence(), fields.deletes);
  }

  template <class D>
  static Result<Value> value(D& de) {
    if constexpr (kFromText<D>) {
      Value v;
      WW_TRY(read_value_text(de.lexer(), v));
      return v;
    } else {
      return read_value(de);
    }
  }

  Status finish(Node& out, NodeFields& fields) {
    switch (out.kind()) {
      case Node::Kind::Register:
        if (fields.value) out.value() = StoredValue(*fields.value);
        if (fields.dot) out.set_dot(*fields.dot);
        return {};
      case Node::Kind::Map:
      case Node::Kind::Set: return fill_entries(*out.entries(), fields.entries);
      case Node::Kind::Sequence: break;
    }
    SequenceNode& seq = *out.sequence();
    for (const DeleteRecord& d : seq.deletes) {
      const std::uint32_t h = seq.find(d.id, replicas_);
      if (h != kNoHandle) seq.elements[h].deleted = true;
    }
    seq.order.rebuild(seq, replicas_);
    return {};
  }

  // The entries into the table by key; a key given again keeps the entry
  // read last.
  static Status fill_entries(EntryTable& table, std::vector<Entry>& read) {
    bool ascending = true;
    for (std::size_t i = 1; i < read.size() && ascending; ++i) ascending = read[i - 1].key < read[i].key;
    if (!ascending) {
      std::stable_sort(read.begin(), read.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (i + 1 < read.size() && read[i].key == read[i + 1].key) continue;
      Entry& e = read[i];
      Entry& in = table.push_back(std::move(e.key), std::move(e.node));
      in.dots = std::move(e.dots);
      in.removed = std::move(e.removed);
      in.removal_ops = std::move(e.removal_ops);
    }
    return {};
  }

  // [id, second]: the id into `id`, the second read by second(de).
  template <class D, class Second>
  Status id_pair(D& de, InternedElementId& id, Second&& second) {
    auto pair = rec::read_pair<bool, bool>(
        de,
        [&](auto& x) -> Result<bool> {
          WW_TRY_ASSIGN(id, element_id(x));
          return true;
        },
        [&](auto& x) -> Result<bool> {
          WW_TRY(second(x));
          return true;
        });
    if (!pair.ok()) return pair.take_error();
    return {};
  }

  // A table by id read whole: when some items came out of order, all are
  // put in order again (`held` are those that went in, in order) and the
  // table made afresh by rebuild(all); an id given twice fails then.
  template <class Item, class Rebuild>
  Status settle(Ascending<Item>& items, std::vector<Item>&& held, Rebuild&& rebuild, const char* duplicate) {
    auto less = [&](const Item& a, const Item& b) { return replicas_.less(a.id, b.id); };
    if (!items.sort(held, less)) return {};
    for (std::size_t i = 1; i < held.size(); ++i) {
      if (held[i - 1].id == held[i].id) return Error::custom(duplicate);
    }
    rebuild(held);
    return {};
  }

  // [[id, {"after":..,"node":..,"inserted":..}], ...] in any order; an id
  // given twice fails, once the whole list is read.
  template <class D>
  Status sequence_entries(D& de, SequenceNode& seq, Ascending<Element>& elements) {
    const rec::RecordShape& shape = kFromText<D> ? kStrictSequenceEntry : shapes::kSequenceEntry;
    WW_TRY(list(de, [&](auto& d) -> Status {
      Element e;
      WW_TRY(id_pair(d, e.id, [&](auto& x) -> Status {
        std::optional<InternedElementId> after;
        std::optional<Node> node_read;
        WW_TRY(rec::read_fields(
            x, shape,
            rec::fields([&](auto& y) { return rec::read_option(y, [&](auto& z) { return element_id(z); }, after); },
                        [&](auto& y) { return rec::read_option(y, [&](auto& z) { return node(z); }, node_read); },
                        [&](auto& y) { return rec::assign(e.inserted, rec::read_bool(y)); })));
        if (after) e.after = *after;
        if (node_read) e.node = std::move(*node_read);
        return {};
      }));
      const bool after_last = seq.ids.empty() || replicas_.less(seq.ids.back().id, e.id);
      elements.add(std::move(e), after_last, [&](Element&& x) { seq.push_back(std::move(x)); });
      return {};
    }));
    std::vector<Element> held;
    if (!elements.late.empty()) {
      for (const IdHandle& ih : seq.ids) held.push_back(std::move(seq.elements[ih.handle]));
    }
    return settle(
        elements, std::move(held),
        [&](std::vector<Element>& all) {
          seq = SequenceNode();
          for (Element& e : all) seq.push_back(std::move(e));
        },
        "duplicate sequence element ID");
  }

  // [[id, [dot, ...]], ...] in any order; an id given twice fails, once the
  // whole list is read.
  template <class D>
  Status sequence_deletes(D& de, SequenceNode& seq, Ascending<DeleteRecord>& deletes) {
    WW_TRY(list(de, [&](auto& d) -> Status {
      DeleteRecord record;
      WW_TRY(id_pair(d, record.id, [&](auto& x) { return rec::assign(record.dots, dot_set(x)); }));
      const bool after_last = seq.deletes.empty() || replicas_.less(seq.deletes.back().id, record.id);
      deletes.add(std::move(record), after_last, [&](DeleteRecord&& x) { seq.deletes.push_back(std::move(x)); });
      return {};
    }));
    std::vector<DeleteRecord> held;
    if (!deletes.late.empty()) {
      for (DeleteRecord& d : seq.deletes) held.push_back(std::move(d));
    }
    return settle(
        deletes, std::move(held),
        [&](std::vector<DeleteRecord>& all) {
          seq.deletes = SortedBlocks<DeleteRecord>();
          for (DeleteRecord& d : all) seq.deletes.push_back(std::move(d));
        },
        "duplicate sequence deletion ID");
  }

  RestoredState& state_;
  ReplicaTable& replicas_;
};

}  // namespace
}  // namespace ww::crdt::reducer::restore
