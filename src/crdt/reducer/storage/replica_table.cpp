#include "crdt/reducer/storage/replica_table.h"

#include <charconv>
#include <cstring>

#include "crdt/invariant.h"
#include "crdt/reducer/model/schema.h"
#include "format/json/json_writer.h"

namespace ww::crdt::reducer {

ReplicaTable::ReplicaTable() { intern(kInitReplica); }

std::uint32_t ReplicaTable::intern(std::string_view name) {
  if (last_ != kNoReplica && names_[last_].text == name) return last_;
  auto it = by_name_.find(name);
  if (it != by_name_.end()) return last_ = it->second;
  const auto id = static_cast<std::uint32_t>(names_.size());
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

char* put_number(char* p, std::uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

using schema::Name;

// {"counter":5,"replica":"a"}, the replica's name given as JSON; `open` is
// what comes before the first member, `close` what comes after the last.
[[gnu::always_inline]] inline char* put_dot(std::string_view open, std::uint64_t counter, std::string_view replica,
                                            std::string_view close, char* p) {
  schema::for_each_member<schema::DotMembers>([&](auto n) {
    constexpr Name kName = decltype(n)::value;
    p = put_text(p, kName == schema::DotMembers::kIds[0] ? open : schema::kOpen<schema::DotMembers, kName>);
    p = kName == Name::Counter ? put_number(p, counter) : put_text(p, replica);
  });
  return put_text(p, close);
}

// An element id is its dot with the index after it: the texts around the
// dot in one piece each, {"dot":{"counter": and },"index":.
static_assert(schema::ElementIdMembers::kIds[0] == Name::Dot && schema::ElementIdMembers::kIds[1] == Name::Index);
constexpr schema::Text kIdOpen{schema::kOpen<schema::ElementIdMembers, Name::Dot>,
                               schema::kFirst<schema::DotMembers::kIds[0]>};
constexpr schema::Text kIdIndex{"}", schema::kNext<Name::Index>};

}  // namespace

char* ReplicaTable::put(const InternedDot& dot, char* p) const {
  return put_dot(schema::kFirst<schema::DotMembers::kIds[0]>, dot.counter, json(dot.replica), "}", p);
}

char* ReplicaTable::put(const InternedElementId& id, char* p) const {
  p = put_dot(kIdOpen.view(), id.counter, json(id.replica), kIdIndex.view(), p);
  p = put_number(p, id.index);
  *p++ = '}';
  return p;
}

// A dot is written millions of times in a saved state: into a buffer on the
// stack, appended at once.
void ReplicaTable::write(const InternedDot& dot, std::string& out) const {
  if (!short_name(dot.replica)) {
    schema::append_members<schema::DotMembers>(out, [&](auto n) {
      if constexpr (decltype(n)::value == schema::Name::Counter) {
        json::append_u64(dot.counter, out);
      } else {
        out.append(json(dot.replica));
      }
    });
    return;
  }
  char buf[kMaxPut];
  out.append(buf, static_cast<std::size_t>(put(dot, buf) - buf));
}

void ReplicaTable::write(const InternedElementId& id, std::string& out) const {
  if (!short_name(id.replica)) {
    schema::append_members<schema::ElementIdMembers>(out, [&](auto n) {
      if constexpr (decltype(n)::value == schema::Name::Dot) {
        write(id.dot(), out);
      } else {
        json::append_u64(id.index, out);
      }
    });
    return;
  }
  char buf[kMaxPut];
  out.append(buf, static_cast<std::size_t>(put(id, buf) - buf));
}

}  // namespace ww::crdt::reducer
