// A bidirectional iterator over entries held in a row of runs (vectors):
// it walks each run through memory and steps to the next run at its end.
// Positions are told apart by the entry they point at; only the last run's
// end stands for the end of the whole, and no run but a lone one is empty.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace ww {

template <class Run, bool Const>
class RunCursor {
  using RunT = std::conditional_t<Const, const Run, Run>;
  using Entry = std::conditional_t<Const, const typename Run::value_type, typename Run::value_type>;

 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = typename Run::value_type;
  using difference_type = std::ptrdiff_t;
  using pointer = Entry*;
  using reference = Entry&;

  RunCursor() = default;
  // At entry `i` of `run`, in the row of runs that ends with `last`.
  RunCursor(RunT* run, std::size_t i, RunT* last)
      : p_(run->data() + i), stop_(run->data() + run->size()), run_(run), last_(last) {}

  operator RunCursor<Run, true>() const
    requires(!Const)
  {
    RunCursor<Run, true> c;
    c.p_ = p_;
    c.stop_ = stop_;
    c.run_ = run_;
    c.last_ = last_;
    return c;
  }

  reference operator*() const { return *p_; }
  pointer operator->() const { return p_; }

  RunCursor& operator++() {
    if (++p_ == stop_ && run_ != last_) {
      ++run_;
      p_ = run_->data();
      stop_ = p_ + run_->size();
    }
    return *this;
  }
  RunCursor operator++(int) {
    RunCursor c = *this;
    ++*this;
    return c;
  }
  RunCursor& operator--() {
    if (p_ == run_->data()) {
      --run_;
      stop_ = run_->data() + run_->size();
      p_ = stop_;
    }
    --p_;
    return *this;
  }
  RunCursor operator--(int) {
    RunCursor c = *this;
    --*this;
    return c;
  }

  template <bool C>
  bool operator==(const RunCursor<Run, C>& other) const {
    return p_ == other.p_;
  }

  // The run the cursor is in, and the entry's place in it.
  RunT* run() const { return run_; }
  std::size_t index() const { return static_cast<std::size_t>(p_ - run_->data()); }

 private:
  friend class RunCursor<Run, !Const>;
  Entry* p_ = nullptr;
  Entry* stop_ = nullptr;
  RunT* run_ = nullptr;
  RunT* last_ = nullptr;
};

}  // namespace ww
