/*
 * Gives each replica name a small number in first-seen order and keeps three things in step: the
 * name, its JSON-quoted form, and a map from name to number. It also writes interned dots and
 * element identifiers back out as JSON. intern checks the last id it returned before searching the
 * map, so a run of the same name skips the lookup. truncate drops the newest names. When a
 * replica's JSON name is short, output goes through a fixed stack buffer filled by put; otherwise
 * it is appended piece by piece.
 */
#include "crdt/reducer/storage/replica_table.h"

#include <charconv>
#include <cstring>

#include "crdt/invariant.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {

// Interning kInitReplica first makes it id 0, which is what kInitReplicaId relies on.
ReplicaTable::ReplicaTable() { intern(kInitReplica); }

std::uint32_t ReplicaTable::intern(std::string_view name) {
  if (last_ != kNoReplica && names_[last_].text == name) return last_;
  auto it = by_name_.find(name);
  if (it != by_name_.end()) return last_ = it->second;
  const auto id = static_cast<std::uint32_t>(names_.size());
  // The next id would equal kNoReplica (UINT32_MAX), which every caller reads as "no replica", so
  // it is refused.
  if (id == kNoReplica) broken_invariant("too many replica identifiers");
  Name entry{std::string(name), {}};
  json::append_str(name, entry.json);
  names_.push_back(std::move(entry));
  by_name_.emplace(std::string(name), id);
  return last_ = id;
}

std::uint32_t ReplicaTable::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? kNoReplica : it->second;
}

void ReplicaTable::truncate(std::size_t n) {
  // last_ might name an entry about to be removed, so the cache is dropped before anything else.
  last_ = kNoReplica;
  // The size > 1 bound keeps entry 0, the init replica, even for truncate(0).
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

// Twenty bytes hold any uint64_t in decimal, so to_chars cannot run out of room as long as the
// caller's buffer has 20 bytes left.
char* put_number(char* p, std::uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

}  // namespace

char* ReplicaTable::put(const InternedDot& dot, char* p) const {
  p = put_text(p, "{\"counter\":");
  p = put_number(p, dot.counter);
  p = put_text(p, ",\"replica\":");
  p = put_text(p, json(dot.replica));
  *p++ = '}';
  return p;
}

char* ReplicaTable::put(const InternedElementId& id, char* p) const {
  p = put_text(p, "{\"dot\":{\"counter\":");
  p = put_number(p, id.counter);
  p = put_text(p, ",\"replica\":");
  p = put_text(p, json(id.replica));
  p = put_text(p, "},\"index\":");
  p = put_number(p, id.index);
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
  // short_name passed, so the quoted name fits the kShortName share of kMaxPut and put cannot run
  // past buf.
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
