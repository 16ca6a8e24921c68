/*
 * Writes Dot and ElementId as compact JSON records in the schema's member order, and builds the
 * debug texts for both.
 */
#include "crdt/reducer/model/dot.h"

#include "crdt/reducer/model/schema.h"
#include "format/debug_text.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {

void write_dot(const Dot& dot, std::string& out) {
  // Counter comes first, so it opens the record; append_members closes it.
  schema::append_members<schema::DotMembers>(out, [&](auto n) {
    if constexpr (decltype(n)::value == schema::Name::Counter) {
      json::append_u64(dot.counter, out);
    } else {
      json::append_str(dot.replica, out);
    }
  });
}

void write_element_id(const ElementId& id, std::string& out) {
  schema::append_members<schema::ElementIdMembers>(out, [&](auto n) {
    if constexpr (decltype(n)::value == schema::Name::Dot) {
      // The dot is written as a nested record inside the element id.
      write_dot(id.dot, out);
    } else {
      json::append_u64(id.index, out);
    }
  });
}

void append_dot_debug(const Dot& dot, std::string& out) {
  out.append("Dot { counter: ");
  out.append(std::to_string(dot.counter));
  out.append(", replica: ");
  // The replica is quoted through append_debug_str.
  append_debug_str(dot.replica, out);
  out.append(" }");
}

std::string dot_debug(const Dot& dot) {
  std::string out;
  append_dot_debug(dot, out);
  return out;
}

void append_element_id_debug(const ElementId& id, std::string& out) {
  out.append("ElementId { dot: ");
  // The nested dot reuses the dot's own debug form.
  append_dot_debug(id.dot, out);
  out.append(", index: ");
  out.append(std::to_string(id.index));
  out.append(" }");
}

std::string element_id_debug(const ElementId& id) {
  std::string out;
  append_element_id_debug(id, out);
  return out;
}

}  // namespace ww::crdt::reducer
