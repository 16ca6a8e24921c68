// Readers of the identifiers in the record form, over any deserializer:
// Dot, ElementId, and lists and sets of dots.
#pragma once

#include <iterator>
#include <vector>

#include "crdt/reducer/json/shapes.h"
#include "crdt/reducer/model/dot.h"
#include "crdt/reducer/model/node_state.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "format/record/visitor.h"

namespace ww::crdt::reducer {

// Reads dots and element ids as fixed-shape records, and lists and sets of dots as lists of such
// records, from any deserializer D. read_element_id reads its dot field with read_dot, and
// read_dot_set reads a plain list first and then builds the set from it. The declarations let each
// reader be named before its definition. ReadDot and ReadElementId wrap the readers as function
// objects, so rec::read_list and rec::read_option can call them.
template <class D> Result<Dot> read_dot(D& de);
template <class D> Result<ElementId> read_element_id(D& de);
template <class D> Result<DotSet> read_dot_set(D& de);
template <class D> Result<std::vector<Dot>> read_dot_list(D& de);

struct ReadDot {
  template <class D>
  Result<Dot> operator()(D& d) const { return read_dot(d); }
};
struct ReadElementId {
  template <class D>
  Result<ElementId> operator()(D& d) const { return read_element_id(d); }
};

template <class D>
Result<Dot> read_dot(D& de) {
  Dot dot;
  // Each field reader assigns straight into `dot`, and any field error returns at once, so a
  // partly filled dot is never returned.
  WW_TRY(rec::read_fields(de, shapes::kDot,
                          rec::fields([&](auto& d) { return rec::assign(dot.counter, rec::read_u64(d)); },
                                      [&](auto& d) { return rec::assign(dot.replica, rec::read_string(d)); })));
  return dot;
}

template <class D>
Result<ElementId> read_element_id(D& de) {
  ElementId id;
  WW_TRY(rec::read_fields(de, shapes::kElementId,
                          rec::fields([&](auto& d) { return rec::assign(id.dot, read_dot(d)); },
                                      [&](auto& d) { return rec::assign(id.index, rec::read_u32(d)); })));
  return id;
}

// A repeated dot is kept once.
template <class D>
Result<DotSet> read_dot_set(D& de) {
  WW_TRY_ASSIGN(std::vector<Dot> dots, read_dot_list(de));
  return DotSet(std::make_move_iterator(dots.begin()), std::make_move_iterator(dots.end()));
}

template <class D>
Result<std::vector<Dot>> read_dot_list(D& de) {
  return rec::read_list<Dot>(de, ReadDot{});
}

}  // namespace ww::crdt::reducer
