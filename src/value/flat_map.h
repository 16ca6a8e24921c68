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
// What a small map does is written here, inline; what only a large map
// does is in value/flat_map_runs.h, compiled once for Value (value.cpp),
// so that the code of every reader and writer of values stays that of a
// vector. Other instantiations include flat_map_runs.h themselves.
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
  // What a run built with others at once holds: about three quarters full,
  // so that keys added later find room before a run splits.
  static constexpr std::size_t kFill = kRun * 3 / 4;

  FlatMap() = default;
  FlatMap(const FlatMap& other) : flat_(other.flat_), runs_(other.runs_ ? copy_runs(*other.runs_) : nullptr) {}
  FlatMap(FlatMap&& other) noexcept : flat_(std::move(other.flat_)), runs_(std::exchange(other.runs_, nullptr)) {}
  FlatMap& operator=(const FlatMap& other) {
    if (this != &other) {
      flat_ = other.flat_;
      drop(std::exchange(runs_, other.runs_ ? copy_runs(*other.runs_) : nullptr));
    }
    return *this;
  }
  FlatMap& operator=(FlatMap&& other) noexcept {
    if (this != &other) {
      // `other` may live inside this map: it is emptied before what this
      // map held goes.
      Runs* old = std::exchange(runs_, std::exchange(other.runs_, nullptr));
      flat_ = std::move(other.flat_);
      drop(old);
    }
    return *this;
  }
  ~FlatMap() { drop(runs_); }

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
    if (entries.size() > kRun) return take_sorted_runs(entries);
    FlatMap m;
    m.flat_ = std::move(entries);
    return m;
  }

  // The same, moving the entries out of `source` (left moved-from).
  static FlatMap take_sorted(std::span<value_type> source) {
    check_ascending(source);
    if (source.size() > kRun) return take_sorted_runs(source);
    FlatMap m;
    m.flat_ = Entries(std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
    return m;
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
    drop(std::exchange(runs_, nullptr));
  }
  // Room for `n` entries, for a map that will stay small.
  void reserve(size_type n) {
    if (!runs_ && n <= kRun) flat_.reserve(n);
  }
  // Hands the entries over in key order, leaving the map empty.
  Entries release() { return runs_ ? release_runs() : std::move(flat_); }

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
      run(p.r)[p.i].second = std::forward<M>(value);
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
    insert_at(Pos{run_count() - 1, last_run()->size()}, std::move(key), std::move(value));
  }

  // The value of `key`, added as V() when absent.
  V& operator[](std::string_view key) { return try_emplace(key).first->second; }

  iterator erase(const_iterator pos) {
    const Pos p = where(pos);
    if (runs_) return erase_in_runs(p, {p.r, p.i + 1});
    flat_.erase(flat_.begin() + static_cast<std::ptrdiff_t>(p.i));
    return at(p);
  }
  iterator erase(const_iterator first, const_iterator last) {
    const Pos a = where(first);
    const Pos b = where(last);
    if (runs_) return erase_in_runs(a, b);
    flat_.erase(flat_.begin() + static_cast<std::ptrdiff_t>(a.i), flat_.begin() + static_cast<std::ptrdiff_t>(b.i));
    return at(a);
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
    if (more.size() > 1) return merge_many(more);
    for (value_type& e : more) insert_or_assign(std::move(e.first), std::move(e.second));
  }

  // Removes the entries of all `keys` that are present, in one pass over
  // each run that holds one of them.
  void erase_keys(std::vector<std::string_view> keys);

 private:
  struct Runs;
  class Builder;
  // Run r, entry i; i == the run's size only at the end of the last run.
  struct Pos {
    std::size_t r;
    std::size_t i;
  };

  // Large maps only (value/flat_map_runs.h).
  static Runs* copy_runs(const Runs& runs);
  static void drop_runs(Runs* runs);
  static FlatMap take_sorted_runs(std::span<value_type> source);
  static FlatMap sorted_out_of_runs(std::span<value_type> source, bool last);
  Entries release_runs();
  Pos lower_in_runs(std::string_view key) const;
  iterator insert_in_runs(Pos p, std::string key, V value);
  iterator erase_in_runs(Pos first, Pos last);
  void merge_many(Entries& more);
  std::size_t run_for(std::string_view key, std::size_t from) const;
  void split_run(std::size_t r);
  void settle(std::size_t r, Pos* track);
  void join(std::size_t r, Pos* track);
  void become_runs();
  void become_flat();
  template <class It>
  static FlatMap merged(Entries& run, It b, It e);
  template <class It>
  static std::size_t erase_sorted(Entries& run, It& k, It end);

  static void drop(Runs* runs) {
    if (runs != nullptr) [[unlikely]] drop_runs(runs);
  }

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

  Pos lower(std::string_view key) const { return runs_ ? lower_in_runs(key) : Pos{0, lower_index(flat_, key)}; }

  // Puts a new entry at `p`, where its key belongs.
  template <class K>
  iterator insert_at(Pos p, K&& key, V value) {
    if (runs_ || flat_.size() == kRun) return insert_in_runs(p, std::string(std::forward<K>(key)), std::move(value));
    flat_.emplace(flat_.begin() + static_cast<std::ptrdiff_t>(p.i), std::string(std::forward<K>(key)), std::move(value));
    return at(p);
  }

  // The entries of `source` handed to `push` in key order, of each run of
  // one key only the last or the first. Positions are sorted rather than
  // entries, which are costly to move: each entry then moves once,
  // straight into its place.
  template <class Push>
  static void sorted_out_of(std::span<value_type> source, bool last, Push push);
  static FlatMap sorted_out_of(std::span<value_type> source, bool last) {
    if (source.size() > kRun) return sorted_out_of_runs(source, last);
    FlatMap m;
    m.flat_.reserve(source.size());
    sorted_out_of(source, last, [&m](value_type&& e) { m.flat_.push_back(std::move(e)); });
    return m;
  }

  Entries flat_;           // the entries of a small map; empty while runs_ is held
  Runs* runs_ = nullptr;  // the runs of a large map, owned
};

template <class V>
struct FlatMap<V>::Runs {
  std::vector<Entries> runs;  // none empty, none above kRun; at least two
  std::size_t size = 0;
};

template <class V>
template <class Push>
void FlatMap<V>::sorted_out_of(std::span<value_type> source, bool last, Push push) {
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

}  // namespace ww
