#include "crdt/reducer/storage/replica_table.h"

#include <cstring>

#include "crdt/invariant.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {

ReplicaTable::ReplicaTable() { intern(kInitReplica); }

std::uint32_t ReplicaTable::intern(std::string_view name) {
  if (last_ != kNoReplica && names_[last_].text == name) return last_;
  auto it = by_name_.find(name);
  if (it != by_name_.end()) return last_ = it->second;
  const auto id = static_cast<std::uint32_t>(names_.size());
  if (id == kNoReplica) broken_invariant("too many replica identifiers");
  Name entry{std::string(name), {}, Tail(), Tail()};
  json::append_str(name, entry.json);
  entry.dot_tail = Tail(",\"replica\":" + entry.json + "}");
  entry.id_tail = Tail(",\"replica\":" + entry.json + "},\"index\":");
  names_.push_back(std::move(entry));
  by_name_.emplace(std::string(name), id);
  return last_ = id;
}

std::uint32_t ReplicaTable::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? kNoReplica : it->second;
}

void ReplicaTable::truncate(std::size_t n) {
  last_ = kNoReplica;
  while (names_.size() > n && names_.size() > 1) {
    by_name_.erase(names_.back().text);
    names_.pop_back();
  }
}

namespace {

char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

char* ReplicaTable::Tail::put(char* p) const {
  if (size <= kTailCopy) {
    std::memcpy(p, bytes.data(), kTailCopy);
  } else {
    std::memcpy(p, bytes.data(), size);
  }
  return p + size;
}

char* ReplicaTable::put(const InternedDot& dot, char* p) const {
  p = put_text(p, "{\"counter\":");
  p = digits::put(p, dot.counter);
  return names_[dot.replica].dot_tail.put(p);
}

char* ReplicaTable::put(const InternedElementId& id, char* p) const {
  p = put_text(p, "{\"dot\":{\"counter\":");
  p = digits::put(p, id.counter);
  p = names_[id.replica].id_tail.put(p);
  p = digits::put(p, id.index);
  *p++ = '}';
  return p;
}

// A dot is written millions of times in a saved state: into a buffer on the
// stack, appended at once.
void ReplicaTable::write(const InternedDot& dot, std::string& out) const {
  if (!short_name(dot.replica)) {
    out.append("{\"counter\":");
    json::append_u64(dot.counter, out);
    out.append(",\"replica\":");
    out.append(json(dot.replica));
    out.push_back('}');
    return;
  }
  char buf[kMaxPut];
  out.append(buf, static_cast<std::size_t>(put(dot, buf) - buf));
}

void ReplicaTable::write(const InternedElementId& id, std::string& out) const {
  if (!short_name(id.replica)) {
    out.append("{\"dot\":");
    write(id.dot(), out);
    out.append(",\"index\":");
    json::append_u64(id.index, out);
    out.push_back('}');
    return;
  }
  char buf[kMaxPut];
  out.append(buf, static_cast<std::size_t>(put(id, buf) - buf));
}

}  // namespace ww::crdt::reducer
