// A map from text keys to V whose (key, value) entries lie in ascending
// byte order of keys in flat runs: a small map is one vector, exactly as a
// sorted vector would hold it (one allocation per map, not per entry); a
// map of more than kRun entries is a row of runs of at most kRun entries
// each, held behind one pointer. A walk in key order is a walk through
// memory run by run; a single insertion or erasure shifts the entries of
// one run and finds it by a binary search over the runs, so it costs
// O(log n + kRun), not O(n).
//
// It offers the parts of the std::map interface that model code uses: find
// and contains by std::string_view, bidirectional iteration yielding
// .first / .second, emplace, emplace_hint, try_emplace, insert_or_assign,
// operator[], erase. Many keys at once: from_sorted / take_sorted for keys
// already ascending, from_unsorted / take_unsorted for any order
// (n log n), merge and erase_keys for a batch against a map that exists.
//
// Keys are reachable through mutable iterators (so that values can be
// changed in place); changing a key through one breaks the order and is a
// bug of the caller. Every insertion or erasure invalidates iterators.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "value/run_cursor.h"

namespace ww {

template <class V>
class FlatMap {
 public:
  using key_type = std::string;
  using mapped_type = V;
  using value_type = std::pair<std::string, V>;
  using Entries = std::vector<value_type>;
  using iterator = RunCursor<Entries, false>;
  using const_iterator = RunCursor<Entries, true>;
  using size_type = std::size_t;

  // The most entries one run holds. A map of at most this many is a single
  // vector; above it an insertion shifts at most this many entries.
  static constexpr std::size_t kRun = 128;

  FlatMap() = default;
  FlatMap(const FlatMap& other) : flat_(other.flat_), runs_(other.runs_ ? std::make_unique<Runs>(*other.runs_) : nullptr) {}
  FlatMap(FlatMap&&) noexcept = default;
  FlatMap& operator=(const FlatMap& other) {
    if (this != &other) {
      flat_ = other.flat_;
      runs_ = other.runs_ ? std::make_unique<Runs>(*other.runs_) : nullptr;
    }
    return *this;
  }
  FlatMap& operator=(FlatMap&&) noexcept = default;
  ~FlatMap() = default;

  // As a std::map built from a list: of a repeated key the first entry counts.
  FlatMap(std::initializer_list<value_type> entries) {
    Entries all(entries);
    *this = sorted_out_of(all, false);
  }

  // Entries in any order: sorted by key, and of a repeated key only the
  // last entry in `entries` is kept.
  static FlatMap from_unsorted(Entries entries) { return sorted_out_of(entries, true); }

  // The same, moving the entries out of `source` (left moved-from): for a
  // reader that gathers members elsewhere.
  static FlatMap take_unsorted(std::span<value_type> source) { return sorted_out_of(source, true); }

  // Entries whose keys are already strictly ascending (checked only in
  // builds with assertions: the callers have just compared them).
  static FlatMap from_sorted(Entries entries) {
    check_ascending(entries);
    if (entries.size() <= kRun) {
      FlatMap m;
      m.flat_ = std::move(entries);
      return m;
    }
    return take_sorted(entries);
  }

  // The same, moving the entries out of `source` (left moved-from).
  static FlatMap take_sorted(std::span<value_type> source) {
    check_ascending(source);
    if (source.size() <= kRun) {
      FlatMap m;
      m.flat_.assign(std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
      return m;
    }
    Builder b(source.size());
    for (value_type& e : source) b.push(std::move(e));
    return std::move(b).finish();
  }

  iterator begin() { return iterator(first_run(), 0, last_run()); }
  iterator end() { return iterator(last_run(), last_run()->size(), last_run()); }
  const_iterator begin() const { return const_iterator(first_run(), 0, last_run()); }
  const_iterator end() const { return const_iterator(last_run(), last_run()->size(), last_run()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  size_type size() const { return runs_ ? runs_->size : flat_.size(); }
  bool empty() const { return size() == 0; }
  void clear() {
    flat_.clear();
    runs_.reset();
  }
  // Room for `n` entries, for a map that will stay small.
  void reserve(size_type n) {
    if (!runs_ && n <= kRun) flat_.reserve(n);
  }
  // Hands the entries over in key order, leaving the map empty.
  Entries release() {
    if (!runs_) return std::move(flat_);
    Entries out;
    out.reserve(runs_->size);
    for (Entries& run : runs_->runs) std::move(run.begin(), run.end(), std::back_inserter(out));
    runs_.reset();
    return out;
  }

  // The first entry whose key is not below `key`.
  iterator lower_bound(std::string_view key) { return at(lower(key)); }
  const_iterator lower_bound(std::string_view key) const { return at(lower(key)); }

  iterator find(std::string_view key) {
    const Pos p = lower(key);
    return holds(p, key) ? at(p) : end();
  }
  const_iterator find(std::string_view key) const {
    const Pos p = lower(key);
    return holds(p, key) ? at(p) : end();
  }
  bool contains(std::string_view key) const { return holds(lower(key), key); }
  size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

  // Adds the entry when the key is absent (constructing V from `args`);
  // leaves a present entry as it is.
  template <class K, class... A>
  std::pair<iterator, bool> try_emplace(K&& key, A&&... args) {
    const Pos p = lower(key);
    if (holds(p, key)) return {at(p), false};
    return {insert_at(p, std::forward<K>(key), V(std::forward<A>(args)...)), true};
  }
  template <class K, class M>
  std::pair<iterator, bool> emplace(K&& key, M&& value) {
    return try_emplace(std::forward<K>(key), std::forward<M>(value));
  }

  // Adds the entry, or replaces the value of a present one.
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    const Pos p = lower(key);
    if (holds(p, key)) {
      entry(p).second = std::forward<M>(value);
      return {at(p), false};
    }
    return {insert_at(p, std::forward<K>(key), V(std::forward<M>(value))), true};
  }

  // As try_emplace; a hint at the place where the key belongs (end() for a
  // key above every key held) saves the search.
  template <class K, class M>
  iterator emplace_hint(const_iterator hint, K&& key, M&& value) {
    const std::string_view k(key);
    const Pos p = where(hint);
    const value_type* prev = p.i > 0 ? &run(p.r)[p.i - 1] : p.r > 0 ? &run(p.r - 1).back() : nullptr;
    const bool after_prev = prev == nullptr || std::string_view(prev->first) < k;
    const bool before_next = p.i == run(p.r).size() || k < std::string_view(run(p.r)[p.i].first);
    if (after_prev && before_next) return insert_at(p, std::forward<K>(key), V(std::forward<M>(value)));
    return try_emplace(std::forward<K>(key), std::forward<M>(value)).first;
  }

  // Adds an entry whose key is above every key held.
  void append(std::string key, V value) {
    if (!empty() && !(last_run()->back().first < key)) broken("FlatMap::append: key out of order");
    insert_at(end_pos(), std::move(key), std::move(value));
  }

  // The value of `key`, added as V() when absent.
  V& operator[](std::string_view key) { return try_emplace(key).first->second; }

  iterator erase(const_iterator pos) {
    Pos p = where(pos);
    if (!runs_) {
      flat_.erase(flat_.begin() + static_cast<std::ptrdiff_t>(p.i));
      return at(p);
    }
    Entries& r = run(p.r);
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(p.i));
    --runs_->size;
    settle(p.r, &p);
    return after_settling(p);
  }
  iterator erase(const_iterator first, const_iterator last) {
    Pos a = where(first);
    Pos b = where(last);
    if (!runs_) {
      flat_.erase(flat_.begin() + static_cast<std::ptrdiff_t>(a.i), flat_.begin() + static_cast<std::ptrdiff_t>(b.i));
      return at(a);
    }
    std::vector<Entries>& rs = runs_->runs;
    if (a.r == b.r) {
      rs[a.r].erase(rs[a.r].begin() + static_cast<std::ptrdiff_t>(a.i),
                    rs[a.r].begin() + static_cast<std::ptrdiff_t>(b.i));
      runs_->size -= b.i - a.i;
      settle(a.r, &a);
      return after_settling(a);
    }
    runs_->size -= rs[a.r].size() - a.i + b.i;
    for (std::size_t r = a.r + 1; r < b.r; ++r) runs_->size -= rs[r].size();
    rs[a.r].erase(rs[a.r].begin() + static_cast<std::ptrdiff_t>(a.i), rs[a.r].end());
    rs[b.r].erase(rs[b.r].begin(), rs[b.r].begin() + static_cast<std::ptrdiff_t>(b.i));
    rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(a.r + 1), rs.begin() + static_cast<std::ptrdiff_t>(b.r));
    b = {a.r + 1, 0};
    settle(b.r, &b);
    settle(a.r, &b);
    return after_settling(b);
  }
  size_type erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }

  // Adds many entries at once: `more` in any order, of a repeated key its
  // last entry; an entry whose key is present replaces the value. Each run
  // that takes entries is rewritten once; the others stay where they are.
  void merge(Entries more) {
    if (more.size() <= 1) {
      for (value_type& e : more) insert_or_assign(std::move(e.first), std::move(e.second));
      return;
    }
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
    for (auto b = add.begin(); b != add.end();) {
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
          entry(p).second = std::move(b->second);
        } else {
          insert_at(p, std::move(b->first), std::move(b->second));
        }
        b = e;
        ++r;
        continue;
      }
      runs_->size -= rs[r].size();
      FlatMap m = merged(rs[r], b, e);
      runs_->size += m.size();
      if (m.runs_) {
        split.emplace_back(r, std::move(m));
      } else {
        rs[r] = std::move(m.flat_);
      }
      b = e;
      ++r;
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

  // Removes the entries of all `keys` that are present, in one pass over
  // each run that holds one of them.
  void erase_keys(std::vector<std::string_view> keys) {
    if (keys.empty()) return;
    std::sort(keys.begin(), keys.end());
    if (!runs_) {
      auto k = keys.begin();
      erase_sorted(flat_, k, keys.end());
      return;
    }
    std::vector<Entries>& rs = runs_->runs;
    std::vector<std::size_t> touched;
    std::size_t r = 0;
    for (auto k = keys.begin(); k != keys.end(); ++r) {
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

 private:
  struct Runs {
    std::vector<Entries> runs;  // none empty, none above kRun; at least two
    std::size_t size = 0;
  };
  // Run r, entry i; i == the run's size only at the end of the last run.
  struct Pos {
    std::size_t r;
    std::size_t i;
  };

  // Gathers entries handed over in ascending key order into a map: one
  // vector when at most kRun are expected, else runs of about equal size.
  class Builder {
   public:
    explicit Builder(std::size_t expected) {
      if (expected <= kRun) {
        map_.flat_.reserve(expected);
        return;
      }
      const std::size_t pieces = (expected + kRun - 1) / kRun;
      per_run_ = (expected + pieces - 1) / pieces;
      map_.runs_ = std::make_unique<Runs>();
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

  [[noreturn]] static void broken(const char* what) {
    std::fprintf(stderr, "wirewright: broken invariant: %s\n", what);
    std::abort();
  }

  static void check_ascending([[maybe_unused]] std::span<const value_type> entries) {
#ifndef NDEBUG
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (!(entries[i - 1].first < entries[i].first)) broken("FlatMap::from_sorted: keys out of order");
    }
#endif
  }

  Entries* first_run() { return runs_ ? runs_->runs.data() : &flat_; }
  const Entries* first_run() const { return runs_ ? runs_->runs.data() : &flat_; }
  Entries* last_run() { return runs_ ? &runs_->runs.back() : &flat_; }
  const Entries* last_run() const { return runs_ ? &runs_->runs.back() : &flat_; }
  std::size_t run_count() const { return runs_ ? runs_->runs.size() : 1; }
  Entries& run(std::size_t r) { return first_run()[r]; }
  const Entries& run(std::size_t r) const { return first_run()[r]; }
  value_type& entry(Pos p) { return run(p.r)[p.i]; }
  Pos end_pos() const { return {run_count() - 1, last_run()->size()}; }

  // The cursor at `p`; the end of a run but the last is the next run's start.
  iterator at(Pos p) {
    if (!runs_) return iterator(&flat_, p.i, &flat_);
    if (p.i == run(p.r).size() && p.r + 1 < run_count()) p = {p.r + 1, 0};
    return iterator(&run(p.r), p.i, last_run());
  }
  const_iterator at(Pos p) const {
    if (!runs_) return const_iterator(&flat_, p.i, &flat_);
    if (p.i == run(p.r).size() && p.r + 1 < run_count()) p = {p.r + 1, 0};
    return const_iterator(&run(p.r), p.i, last_run());
  }
  Pos where(const_iterator it) const { return {static_cast<std::size_t>(it.run() - first_run()), it.index()}; }

  bool holds(Pos p, std::string_view key) const {
    const Entries& r = run(p.r);
    return p.i < r.size() && r[p.i].first == key;
  }

  // The first entry of `entries` whose key is not below `key`.
  static std::size_t lower_index(const Entries& entries, std::string_view key) {
    // Plain byte order: std::string_view compares as unsigned chars.
    std::size_t lo = 0;
    std::size_t n = entries.size();
    while (n > 0) {
      const std::size_t half = n / 2;
      if (std::string_view(entries[lo + half].first) < key) {
        lo += half + 1;
        n -= half + 1;
      } else {
        n = half;
      }
    }
    return lo;
  }

  // The first run from `from` on whose last key is not below `key`, or the
  // last run.
  std::size_t run_for(std::string_view key, std::size_t from) const {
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

  Pos lower(std::string_view key) const {
    if (!runs_) return {0, lower_index(flat_, key)};
    const std::size_t r = run_for(key, 0);
    return {r, lower_index(runs_->runs[r], key)};
  }

  // Puts a new entry at `p`, where its key belongs.
  template <class K>
  iterator insert_at(Pos p, K&& key, V value) {
    if (!runs_) {
      if (flat_.size() < kRun) {
        flat_.emplace(flat_.begin() + static_cast<std::ptrdiff_t>(p.i), std::string(std::forward<K>(key)),
                      std::move(value));
        return at(p);
      }
      become_runs();
    }
    std::vector<Entries>& rs = runs_->runs;
    if (rs[p.r].size() == kRun) {
      if (p.r + 1 == rs.size() && p.i == kRun) {
        // Above every key: a new run, so that keys added in ascending
        // order fill their runs.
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
    r.emplace(r.begin() + static_cast<std::ptrdiff_t>(p.i), std::string(std::forward<K>(key)), std::move(value));
    ++runs_->size;
    return at(p);
  }

  void split_run(std::size_t r) {
    std::vector<Entries>& rs = runs_->runs;
    Entries upper;
    upper.reserve(kRun);
    const auto mid = rs[r].begin() + static_cast<std::ptrdiff_t>(kRun / 2);
    upper.assign(std::make_move_iterator(mid), std::make_move_iterator(rs[r].end()));
    rs[r].erase(mid, rs[r].end());
    rs.insert(rs.begin() + static_cast<std::ptrdiff_t>(r + 1), std::move(upper));
  }

  // After run r lost entries: drops it when empty, and joins it to a
  // neighbour when both are small, so that the runs stay few. `track`, when
  // given, is a position kept pointing at the same entry.
  void settle(std::size_t r, Pos* track) {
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
  void join(std::size_t r, Pos* track) {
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

  // The cursor at `p` once settling is done: a lone run is a small map again.
  iterator after_settling(Pos p) {
    const std::vector<Entries>& rs = runs_->runs;
    if (rs.empty()) {
      become_flat();
      return end();
    }
    if (p.r >= rs.size()) p = {rs.size() - 1, rs.back().size()};
    if (rs.size() <= 1) become_flat();
    return at(p);
  }

  void become_runs() {
    runs_ = std::make_unique<Runs>();
    runs_->size = flat_.size();
    runs_->runs.push_back(std::move(flat_));
    flat_ = Entries();
  }

  void become_flat() {
    flat_ = runs_->runs.empty() ? Entries() : std::move(runs_->runs.front());
    runs_.reset();
  }

  // The entries of `run` and of the ascending [b, e) moved into a new map
  // in key order; an entry of [b, e) replaces the one of `run` with its key.
  template <class It>
  static FlatMap merged(Entries& run, It b, It e) {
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

  // Removes from `run` the entries whose keys are in the ascending [k, end),
  // as far as they reach within the run (all of them for the last run);
  // leaves `k` at the first key above the run's last. Returns how many went.
  template <class It>
  static std::size_t erase_sorted(Entries& run, It& k, It end) {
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

  // The entries of `source` handed to `push` in key order, of each run of
  // one key only the last or the first. Positions are sorted rather than
  // entries, which are costly to move: each entry then moves once,
  // straight into its place.
  template <class Push>
  static void sorted_out_of(std::span<value_type> source, bool last, Push push) {
    const std::size_t n = source.size();
    std::size_t small[32];
    std::vector<std::size_t> large;
    std::size_t* pos = small;
    if (n > 32) {
      large.resize(n);
      pos = large.data();
    }
    for (std::size_t i = 0; i < n; ++i) pos[i] = i;
    // Ties keep input order, so a run of one key lists its entries in order.
    std::sort(pos, pos + n, [&source](std::size_t a, std::size_t b) {
      const int c = source[a].first.compare(source[b].first);
      return c < 0 || (c == 0 && a < b);
    });
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && source[pos[j]].first == source[pos[i]].first) ++j;
      push(std::move(source[pos[last ? j - 1 : i]]));
      i = j;
    }
  }
  static FlatMap sorted_out_of(std::span<value_type> source, bool last) {
    Builder out(source.size());
    sorted_out_of(source, last, [&out](value_type&& e) { out.push(std::move(e)); });
    return std::move(out).finish();
  }

  Entries flat_;                 // the entries of a small map; empty while runs_ is held
  std::unique_ptr<Runs> runs_;  // the runs of a large map
};

}  // namespace ww
