// The stored order of sequence elements, with small blocks and index nodes
// so that every level of its tree splits and empties, against a plain list:
// positions, live positions and shown offsets after every change.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crdt/reducer/storage/order_blocks.h"
#include "crdt/reducer/storage/sequence.h"

namespace ww::crdt::reducer {
namespace {

// Shown is indexed by handle, so it is reset to 0 whenever a handle leaves the list, since removed
// handles are reused.
struct Model {
  std::vector<std::uint32_t> handles;       // in order
  std::vector<std::uint8_t> shown;          // by handle
};

// Applies each change to the tree and to the model together, so expect_agree can compare the two
// after any step.
class OrderBlocksCheck {
 public:
  // Handles 0 to elements-1 each get a default Element and a shown value of 0 here; none are added
  // later.
  OrderBlocksCheck(std::uint32_t block_max, std::uint32_t fan, std::uint32_t elements) : order(block_max, fan) {
    for (std::uint32_t h = 0; h < elements; ++h) slab.push(Element{});
    model.shown.assign(elements, 0);
  }

  // Finds the handle through the block recorded on its slab element. An index equal to the list
  // size gives a default cursor, which the tests use as the end, so insert(n, h) appends.
  OrderBlocks::Cursor at(std::size_t index) const {
    if (index == model.handles.size()) return {};
    const std::uint32_t h = model.handles[index];
    return order.find(slab[h].block, h);
  }

  // Taken before the model changes, the cursor names the element that h goes before.
  void insert(std::size_t index, std::uint32_t h) {
    order.insert(at(index), h, slab);
    model.handles.insert(model.handles.begin() + static_cast<std::ptrdiff_t>(index), h);
  }
  // The cursor has to be taken while the model still holds the element.
  void erase(std::size_t index) {
    model.shown[model.handles[index]] = 0;
    order.erase(at(index), slab);
    model.handles.erase(model.handles.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // The slab flag is the model's record of deletion, and expect_agree reads it back.
  void set_deleted(std::size_t index, bool deleted) {
    slab[model.handles[index]].deleted = deleted;
    order.set_deleted(at(index), deleted);
  }
  void set_shown(std::size_t index, std::uint8_t shown) {
    model.shown[model.handles[index]] = shown;
    order.set_shown(at(index), shown);
  }
  // Clears shown for each dropped handle, as erase does for one.
  void truncate(std::size_t n) {
    for (std::size_t i = n; i < model.handles.size(); ++i) model.shown[model.handles[i]] = 0;
    order.truncate(n, slab);
    model.handles.resize(n);
  }

  // Every element's place and sums, and every live position, against the list.
  void expect_agree(const std::string& where) const {
    std::vector<std::uint32_t> walked;
    order.for_each([&](std::uint32_t h) { walked.push_back(h); });
    ASSERT_EQ(walked, model.handles) << where;
    // Running totals over the elements before i, starting from a default Before; before(at(i))
    // must match them.
    OrderBlocks::Before sums;
    std::size_t live = 0;
    for (std::size_t i = 0; i < model.handles.size(); ++i) {
      const std::uint32_t h = model.handles[i];
      const OrderBlocks::Before before = order.before(at(i));
      ASSERT_EQ(before.index, i) << where;
      ASSERT_EQ(before.live, sums.live) << where << " at " << i;
      ASSERT_EQ(before.shown, sums.shown) << where << " at " << i;
      ASSERT_EQ(order.deleted(at(i)), slab[h].deleted) << where;
      ASSERT_EQ(order.shown(at(i)), model.shown[h]) << where;
      // Flags false, true, false give live positions 0 and 1 at list indices 0 and 2.
      if (!slab[h].deleted) {
        ASSERT_EQ(order.handle(order.live_at(live)), h) << where << " live " << live;
        ++live;
        ++sums.live;
      }
      // Deleted elements still count toward shown.
      sums.shown += model.shown[h];
    }
    ASSERT_EQ(order.size(), model.handles.size()) << where;
    ASSERT_EQ(order.live(), live) << where;
    ASSERT_EQ(order.shown(), sums.shown) << where;
  }

  Slab<Element> slab;
  OrderBlocks order;
  Model model;
};

// Blocks of at most 3 and fans of 2 to 4 over up to 700 handles make the tree grow and shrink
// through several levels. Seeding by fan makes each run repeat.
TEST(OrderBlocks, EveryLevelSplitsAndEmptiesInStepWithAPlainList) {
  for (std::uint32_t fan : {2u, 3u, 4u}) {
    std::mt19937 rng(fan);
    constexpr std::uint32_t kElements = 700;
    OrderBlocksCheck c(3, fan, kElements);
    std::vector<std::uint32_t> unused;
    // Filled from high to low so that handle 0 comes out first; erased and truncated handles
    // return here.
    for (std::uint32_t h = kElements; h-- > 0;) unused.push_back(h);
    for (int step = 0; step < 3000; ++step) {
      const std::string where = "fan " + std::to_string(fan) + " step " + std::to_string(step);
      const std::size_t n = c.model.handles.size();
      // Of 20 draws: 9 insert, 3 erase, 3 set deleted, 3 set shown, 1 truncates and 1 runs the
      // full pass. An empty list always inserts.
      const unsigned kind = rng() % 20;
      if ((kind < 9 || n == 0) && !unused.empty()) {
        // Mostly after the last change or at either end, as typing and splices do.
        const std::size_t index = rng() % 3 == 0 ? rng() % (n + 1) : (rng() % 2 ? n : 0);
        const std::uint32_t h = unused.back();
        unused.pop_back();
        c.slab[h].deleted = rng() % 4 == 0;
        c.insert(index, h);
      } else if (kind < 12 && n != 0) {
        const std::size_t index = rng() % n;
        unused.push_back(c.model.handles[index]);
        c.erase(index);
      } else if (kind < 15 && n != 0) {
        c.set_deleted(rng() % n, rng() % 2 == 0);
      } else if (kind < 18 && n != 0) {
        c.set_shown(rng() % n, static_cast<std::uint8_t>(rng() % 5));
      } else if (kind == 18 && n != 0) {
        // min keeps the subtraction from wrapping: n=10 with a draw of 25 keeps 0.
        const std::size_t keep = n - std::min<std::size_t>(n, rng() % 40);
        for (std::size_t i = keep; i < n; ++i) unused.push_back(c.model.handles[i]);
        c.truncate(keep);
      } else if (n != 0) {
        // A pass over every element, the sums counted again when next read.
        c.order.defer_sums();
        for (std::size_t i = 0; i < n; ++i) c.set_shown(i, static_cast<std::uint8_t>(rng() % 3));
      }
      if (step % 7 == 0 || n < 40) c.expect_agree(where);
      // A fatal assertion inside expect_agree only leaves that method, so this check stops the
      // test at the first disagreement.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Emptied one element at a time, from anywhere.
    while (!c.model.handles.empty()) c.erase(rng() % c.model.handles.size());
    c.expect_agree("emptied");
    // Handle 0 is free again once every element has been erased.
    c.insert(0, 0);
    c.expect_agree("refilled");
  }
}

// Uses blocks of 4, deletes every third element and sets shown values 1 to 4, then counts before
// on from the previous cursor and its Before.
TEST(OrderBlocks, AppendsFillBlocksAndCountFromTheBlockBefore) {
  OrderBlocksCheck c(4, 2, 200);
  for (std::uint32_t h = 0; h < 200; ++h) {
    c.slab[h].deleted = h % 3 == 0;
    c.order.push_back(h, c.slab);
    // push_back goes around the insert helper, so the model is extended by hand; h is also the new
    // element's index, which set_shown takes.
    c.model.handles.push_back(h);
    c.set_shown(h, static_cast<std::uint8_t>(1 + h % 4));
  }
  c.expect_agree("appended");
  // Sums counted on from an earlier place of the same block.
  for (std::uint32_t h = 1; h < 200; ++h) {
    const OrderBlocks::Cursor from = c.at(h - 1);
    const OrderBlocks::Cursor to = c.at(h);
    // Counting on is tried only between neighbours in one block.
    if (from.block != to.block) continue;
    const OrderBlocks::Before expected = c.order.before(to);
    const OrderBlocks::Before counted = c.order.before(to, from, c.order.before(from));
    EXPECT_EQ(counted.index, expected.index);
    EXPECT_EQ(counted.live, expected.live);
    EXPECT_EQ(counted.shown, expected.shown);
  }
}

}  // namespace
}  // namespace ww::crdt::reducer
