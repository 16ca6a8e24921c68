// The one writer loop of a JSON array that the writers of the written form
// share.
#pragma once

#include <string>

namespace ww::crdt::reducer {

// [item,item,...], each written by write_item(item, out).
template <class Items, class WriteItem>
void write_list(const Items& items, WriteItem&& write_item, std::string& out) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write_item(item, out);
  }
  out.push_back(']');
}

}  // namespace ww::crdt::reducer
