// What only a map of more than kRun entries does: its runs are found by a
// binary search over their last keys, split when an insertion finds one
// full, dropped or joined to a neighbour when erasures leave them empty or
// small, and rewritten run by run by the batch operations. Included where
// a FlatMap is instantiated for good: value.cpp for Value, and tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "value/flat_map.h"

namespace ww {

// Gathers entries handed over in ascending key order into a map: one
// vector when at most kRun are expected, else runs of about equal size,
// none above kFill.
template <class V>
class FlatMap<V>::Builder {
 public:
  explicit Builder(std::size_t expected) {
    if (expected <= kRun) {
      map_.flat_.reserve(expected);
      return;
    }
    const std::size_t pieces = (expected + kFill - 1) / kFill;
    per_run_ = (expected + pieces - 1) / pieces;
    map_.runs_ = new Runs();
    map_.runs_->runs.reserve(pieces);
  }
  void push(value_type&& e) {
    if (!map_.runs_) {
      map_.flat_.push_back(std::move(e));
      return;
    }
    std::vector<Entries>& rs = map_.runs_->runs;
    if (rs.empty() || rs.back().size() == per_run_) {
      rs.emplace_back();
      rs.back().reserve(per_run_);
    }
    rs.back().push_back(std::move(e));
    ++map_.runs_->size;
  }
  FlatMap finish() && {
    if (map_.runs_ && map_.runs_->runs.size() <= 1) map_.become_flat();
    return std::move(map_);
  }

 private:
  FlatMap map_;
  std::size_t per_run_ = kRun;
};

template <class V>
typename FlatMap<V>::Runs* FlatMap<V>::copy_runs(const Runs& runs) {
  return new Runs(runs);
}

template <class V>
void FlatMap<V>::drop_runs(Runs* runs) {
  delete runs;
}

template <class V>
FlatMap<V> FlatMap<V>::take_sorted_runs(std::span<value_type> source) {
  Builder b(source.size());
  for (value_type& e : source) b.push(std::move(e));
  return std::move(b).finish();
}

template <class V>
FlatMap<V> FlatMap<V>::sorted_out_of_runs(std::span<value_type> source, bool last) {
  Builder out(source.size());
  sorted_out_of(source, last, [&out](value_type&& e) { out.push(std::move(e)); });
  return std::move(out).finish();
}

template <class V>
typename FlatMap<V>::Entries FlatMap<V>::release_runs() {
  Entries out;
  out.reserve(runs_->size);
  for (Entries& run : runs_->runs) std::move(run.begin(), run.end(), std::back_inserter(out));
  drop(std::exchange(runs_, nullptr));
  return out;
}

// The first run from `from` on whose last key is not below `key`, or the
// last run.
template <class V>
std::size_t FlatMap<V>::run_for(std::string_view key, std::size_t from) const {
  const std::vector<Entries>& rs = runs_->runs;
  std::size_t lo = from;
  std::size_t n = rs.size() - 1 - from;
  while (n > 0) {
    const std::size_t half = n / 2;
    if (std::string_view(rs[lo + half].back().first) < key) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

template <class V>
typename FlatMap<V>::Pos FlatMap<V>::lower_in_runs(std::string_view key) const {
  const std::size_t r = run_for(key, 0);
  return {r, lower_index(runs_->runs[r], key)};
}

template <class V>
typename FlatMap<V>::iterator FlatMap<V>::insert_in_runs(Pos p, std::string key, V value) {
  if (!runs_) become_runs();
  std::vector<Entries>& rs = runs_->runs;
  if (rs[p.r].size() == kRun) {
    if (p.r + 1 == rs.size() && p.i == kRun) {
      // Above every key: a new run, so that keys added in ascending order
      // fill their runs.
      rs.emplace_back();
      p = {p.r + 1, 0};
    } else if (p.r == 0 && p.i == 0) {
      rs.emplace(rs.begin());  // below every key, likewise
    } else {
      split_run(p.r);
      if (p.i > kRun / 2) p = {p.r + 1, p.i - kRun / 2};
    }
  }
  Entries& r = rs[p.r];
  if (r.size() == r.capacity()) r.reserve(kRun);
  r.emplace(r.begin() + static_cast<std::ptrdiff_t>(p.i), std::move(key), std::move(value));
  ++runs_->size;
  return at(p);
}

template <class V>
void FlatMap<V>::split_run(std::size_t r) {
  std::vector<Entries>& rs = runs_->runs;
  Entries upper;
  upper.reserve(kRun);
  const auto mid = rs[r].begin() + static_cast<std::ptrdiff_t>(kRun / 2);
  upper.assign(std::make_move_iterator(mid), std::make_move_iterator(rs[r].end()));
  rs[r].erase(mid, rs[r].end());
  rs.insert(rs.begin() + static_cast<std::ptrdiff_t>(r + 1), std::move(upper));
}

// Erases [first, last); the cursor returned is at the entry `last` named.
template <class V>
typename FlatMap<V>::iterator FlatMap<V>::erase_in_runs(Pos a, Pos b) {
  std::vector<Entries>& rs = runs_->runs;
  auto at_index = [](Entries& run, std::size_t i) { return run.begin() + static_cast<std::ptrdiff_t>(i); };
  if (a.r == b.r) {
    rs[a.r].erase(at_index(rs[a.r], a.i), at_index(rs[a.r], b.i));
    runs_->size -= b.i - a.i;
    settle(a.r, &a);
    b = a;
  } else {
    runs_->size -= rs[a.r].size() - a.i + b.i;
    for (std::size_t r = a.r + 1; r < b.r; ++r) runs_->size -= rs[r].size();
    rs[a.r].erase(at_index(rs[a.r], a.i), rs[a.r].end());
    rs[b.r].erase(rs[b.r].begin(), at_index(rs[b.r], b.i));
    rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(a.r + 1), rs.begin() + static_cast<std::ptrdiff_t>(b.r));
    b = {a.r + 1, 0};
    settle(b.r, &b);
    settle(a.r, &b);
  }
  // A lone run is a small map again.
  if (rs.empty()) {
    become_flat();
    return end();
  }
  if (b.r >= rs.size()) b = {rs.size() - 1, rs.back().size()};
  if (rs.size() == 1) become_flat();
  return at(b);
}

// After run r lost entries: drops it when empty, and joins it to a
// neighbour when both are small, so that the runs stay few. `track`, when
// given, is a position kept pointing at the same entry.
template <class V>
void FlatMap<V>::settle(std::size_t r, Pos* track) {
  std::vector<Entries>& rs = runs_->runs;
  if (rs[r].empty()) {
    rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(r));
    if (track != nullptr && track->r > r) --track->r;
    return;
  }
  if (rs[r].size() >= kRun / 4) return;
  if (r + 1 < rs.size() && rs[r].size() + rs[r + 1].size() <= kRun / 2) {
    join(r, track);
  } else if (r > 0 && rs[r - 1].size() + rs[r].size() <= kRun / 2) {
    join(r - 1, track);
  }
}

// Moves run r + 1 onto the end of run r.
template <class V>
void FlatMap<V>::join(std::size_t r, Pos* track) {
  std::vector<Entries>& rs = runs_->runs;
  if (track != nullptr) {
    if (track->r == r + 1) {
      *track = {r, rs[r].size() + track->i};
    } else if (track->r > r + 1) {
      --track->r;
    }
  }
  rs[r].insert(rs[r].end(), std::make_move_iterator(rs[r + 1].begin()), std::make_move_iterator(rs[r + 1].end()));
  rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(r + 1));
}

template <class V>
void FlatMap<V>::become_runs() {
  runs_ = new Runs();
  runs_->size = flat_.size();
  runs_->runs.push_back(std::move(flat_));
  flat_ = Entries();
}

template <class V>
void FlatMap<V>::become_flat() {
  flat_ = runs_->runs.empty() ? Entries() : std::move(runs_->runs.front());
  drop(std::exchange(runs_, nullptr));
}

// The entries of `run` and of the ascending [b, e) moved into a new map in
// key order; an entry of [b, e) replaces the one of `run` with its key.
template <class V>
template <class It>
FlatMap<V> FlatMap<V>::merged(Entries& run, It b, It e) {
  Builder out(run.size() + static_cast<std::size_t>(e - b));
  auto a = run.begin();
  while (a != run.end() && b != e) {
    if (a->first < b->first) {
      out.push(std::move(*a++));
    } else {
      if (!(b->first < a->first)) ++a;  // replaced
      out.push(std::move(*b++));
    }
  }
  for (; a != run.end(); ++a) out.push(std::move(*a));
  for (; b != e; ++b) out.push(std::move(*b));
  return std::move(out).finish();
}

template <class V>
void FlatMap<V>::merge_many(Entries& more) {
  Entries add;
  add.reserve(more.size());
  sorted_out_of(more, true, [&add](value_type&& e) { add.push_back(std::move(e)); });
  if (!runs_) {
    *this = merged(flat_, add.begin(), add.end());
    return;
  }
  std::vector<Entries>& rs = runs_->runs;
  std::vector<std::pair<std::size_t, FlatMap>> split;  // runs that became several
  std::size_t r = 0;
  for (auto b = add.begin(); b != add.end(); ++r) {
    r = run_for(b->first, r);
    auto e = std::next(b);
    if (r + 1 == rs.size()) {
      e = add.end();
    } else {
      while (e != add.end() && !(rs[r].back().first < e->first)) ++e;
    }
    if (e == std::next(b) && rs[r].size() < kRun) {
      // One entry for this run: in place.
      const Pos p{r, lower_index(rs[r], b->first)};
      if (holds(p, b->first)) {
        rs[r][p.i].second = std::move(b->second);
      } else {
        insert_in_runs(p, std::move(b->first), std::move(b->second));
      }
    } else {
      runs_->size -= rs[r].size();
      FlatMap m = merged(rs[r], b, e);
      runs_->size += m.size();
      if (m.runs_) {
        split.emplace_back(r, std::move(m));
      } else {
        rs[r] = std::move(m.flat_);
      }
    }
    b = e;
  }
  if (split.empty()) return;
  std::vector<Entries> next;
  next.reserve(rs.size() + split.size() * 2);
  auto s = split.begin();
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (s != split.end() && s->first == i) {
      for (Entries& piece : s->second.runs_->runs) next.push_back(std::move(piece));
      ++s;
    } else {
      next.push_back(std::move(rs[i]));
    }
  }
  rs = std::move(next);
}

// Removes from `run` the entries whose keys are in the ascending [k, end),
// as far as they reach within the run (all of them for the last run);
// leaves `k` at the first key above the run's last. Returns how many went.
template <class V>
template <class It>
std::size_t FlatMap<V>::erase_sorted(Entries& run, It& k, It end) {
  if (run.empty()) return 0;
  const std::size_t n = run.size();
  std::size_t w = lower_index(run, *k);
  for (std::size_t i = w; i < n; ++i) {
    const std::string_view here(run[i].first);
    while (k != end && *k < here) ++k;
    if (k != end && *k == here) {
      ++k;
      continue;
    }
    if (w != i) run[w] = std::move(run[i]);
    ++w;
  }
  run.erase(run.begin() + static_cast<std::ptrdiff_t>(w), run.end());
  return n - w;
}

template <class V>
void FlatMap<V>::erase_keys(std::vector<std::string_view> keys) {
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  auto k = keys.begin();
  if (!runs_) {
    erase_sorted(flat_, k, keys.end());
    return;
  }
  std::vector<Entries>& rs = runs_->runs;
  std::vector<std::size_t> touched;
  for (std::size_t r = 0; k != keys.end(); ++r) {
    r = run_for(*k, r);
    const std::size_t removed = erase_sorted(rs[r], k, keys.end());
    if (removed != 0) {
      runs_->size -= removed;
      touched.push_back(r);
    }
    if (r + 1 == rs.size()) break;
  }
  for (auto t = touched.rbegin(); t != touched.rend(); ++t) settle(*t, nullptr);
  if (rs.size() <= 1) become_flat();
}

}  // namespace ww
