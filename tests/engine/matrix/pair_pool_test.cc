#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "costs/lower_bounds.h"
#include "quorb/distance.h"
#include "quorb/matrix.h"
#include "matrix/test_corpus.h"
#include "runtime/thread_start_hook.h"
#include "test_trees.h"

namespace {

using namespace test_trees;
using test_corpus::Caller;
using test_corpus::kLabels;
using test_corpus::Corpus;
using test_corpus::LabelCostTable;
using test_corpus::random_corpus;
using test_corpus::sizeable_corpus;

std::vector<quorb::MatrixEntry> every_entry(int rows, int columns) {
  std::vector<quorb::MatrixEntry> entries;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) entries.push_back({i, j});
  }
  return entries;
}

std::vector<quorb::MatrixEntry> upper_triangle(int n) {
  std::vector<quorb::MatrixEntry> entries;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) entries.push_back({i, j});
  }
  return entries;
}

TEST(PairPool, EveryEntryIsThePairsDistanceOnAnyWorkerCount) {
  std::mt19937 random(12);
  Corpus corpus = random_corpus(9, 25, random);
  // Mid-sized pairs with many leaf keyroots, for the plain loop's closed form.
  corpus.add(table(20), random);
  corpus.add(wide(50), random);
  // Large enough to run alone on wave threads when there are workers.
  corpus.add(random_tree(1200, random), random);
  for (const LabelCostTable& costs : {LabelCostTable{}, LabelCostTable::random(random)}) {
    const quorb::MatrixTrees sides = corpus.sides(costs);
    for (const int workers : {1, 2, 3}) {
      std::vector<int> matrix(corpus.size() * corpus.size(), -1);
      Caller caller;
      quorb::compute_matrix(sides, every_entry(corpus.size(), corpus.size()), {workers},
                            matrix.data(), &caller, &caller);
      for (int i = 0; i < corpus.size(); ++i) {
        for (int j = 0; j < corpus.size(); ++j) {
          EXPECT_EQ(matrix[i * corpus.size() + j], corpus.distance(i, j, costs))
              << i << ", " << j << " on " << workers << " workers";
        }
      }
      const int64_t total = corpus.work(every_entry(corpus.size(), corpus.size()));
      EXPECT_EQ(caller.reports.back(), std::make_pair(total, total));
    }
  }
}

TEST(PairPool, MirrorFillsTheOtherTriangleAndLeavesTheDiagonal) {
  std::mt19937 random(5);
  const Corpus corpus = random_corpus(6, 12, random);
  const int n = corpus.size();
  std::vector<int> matrix(n * n, 0);
  quorb::PairPoolOptions options;
  options.workers = 2;
  options.mirror = true;
  quorb::compute_matrix(corpus.sides({}), upper_triangle(n), options, matrix.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(matrix[i * n + i], 0);
    for (int j = i + 1; j < n; ++j) {
      EXPECT_EQ(matrix[i * n + j], corpus.distance(i, j, {}));
      EXPECT_EQ(matrix[j * n + i], matrix[i * n + j]);
    }
  }
}

TEST(PairPool, MaxDistanceKeepsEntriesUpToItAndCutsTheRest) {
  std::mt19937 random(8);
  const Corpus corpus = random_corpus(12, 15, random);
  const int n = corpus.size();
  for (const LabelCostTable& costs : {LabelCostTable{}, LabelCostTable::random(random)}) {
    for (const int cut : {0, 3, 7}) {
      std::vector<int> matrix(n * n, -1);
      quorb::PairPoolOptions options;
      options.workers = 2;
      options.max_distance = cut;
      quorb::compute_matrix(corpus.sides(costs), every_entry(n, n), options, matrix.data());
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const int exact = corpus.distance(i, j, costs);
          EXPECT_EQ(matrix[i * n + j], exact <= cut ? exact : cut + 1) << i << ", " << j;
        }
      }
    }
  }
}

TEST(LowerBounds, NeverExceedTheDistance) {
  std::mt19937 random(3);
  const Corpus corpus = random_corpus(40, 12, random);
  for (int round = 0; round < 20; ++round) {
    LabelCostTable costs = LabelCostTable::random(random);
    // Also unit delete and insert costs with one relabel cost, where the
    // label multiset bound applies.
    if (round % 2 == 0) costs = LabelCostTable{};
    quorb::MatrixTrees sides = corpus.sides(costs);
    sides.costs.relabel_cost = round / 2 % 4;
    for (int i = 0; i < corpus.size(); i += 3) {
      for (int j = 0; j < corpus.size(); j += 2) {
        const quorb::BoundSummary tree1 =
            quorb::summarise_for_bounds(sides.rows[i].label_ids, sides.costs.delete_costs);
        const quorb::BoundSummary tree2 =
            quorb::summarise_for_bounds(sides.columns[j].label_ids, sides.costs.insert_costs);
        std::vector<int> matrix(corpus.size() * corpus.size());
        quorb::compute_matrix(sides, {{i, j}}, {}, matrix.data());
        EXPECT_LE(quorb::lower_bound(tree1, tree2, sides.costs), matrix[i * corpus.size() + j])
            << i << ", " << j << " in round " << round;
      }
    }
  }
}

TEST(PairPool, StopsOnRequestWithEveryThreadJoined) {
  std::mt19937 random(1);
  Corpus corpus;
  for (int t = 0; t < 4; ++t) corpus.add(zig_zag(700), random);
  for (const int workers : {1, 2, 4}) {
    std::vector<int> matrix(16);
    Caller caller(3);
    EXPECT_THROW(quorb::compute_matrix(corpus.sides({}), every_entry(4, 4), {workers},
                                       matrix.data(), &caller, &caller),
                 quorb::Stopped)
        << workers << " workers";
    EXPECT_EQ(caller.polls, 3);
  }
}

// Progress counts predicted work, not pairs: with pairs of very different
// sizes its reports grow, share one total, and end at (total, total).
TEST(PairPool, ProgressCountsPredictedWorkUpToTheTotal) {
  std::mt19937 random(6);
  Corpus corpus = random_corpus(30, 8, random);
  corpus.add(zig_zag(400), random);
  const std::vector<quorb::MatrixEntry> entries = every_entry(corpus.size(), corpus.size());
  const int64_t total = corpus.work(entries);
  ASSERT_GT(total, static_cast<int64_t>(entries.size()));
  for (const int workers : {1, 3}) {
    std::vector<int> matrix(entries.size());
    Caller caller;
    quorb::compute_matrix(corpus.sides({}), entries, {workers}, matrix.data(), &caller,
                          &caller);
    ASSERT_FALSE(caller.reports.empty());
    EXPECT_EQ(caller.reports.back(), std::make_pair(total, total));
    for (size_t r = 0; r < caller.reports.size(); ++r) {
      EXPECT_EQ(caller.reports[r].second, total);
      if (r > 0) {
        EXPECT_GE(caller.reports[r].first, caller.reports[r - 1].first);
      }
    }
  }
}

// The pool starts as many threads as asked when the work keeps them busy,
// and never more than there are pairs nor for pairs too small to repay one.
TEST_F(ThreadStartHook, PoolThreadsAreCappedByTheWork) {
  std::mt19937 random(9);
  const Corpus large = sizeable_corpus(random);
  Corpus tiny = random_corpus(4, 3, random);
  struct Case {
    const Corpus& corpus;
    int workers;
    int fewest_starts;
    int most_starts;
  };
  for (const Case& c : {Case{large, 3, 3, 3}, Case{large, 10000, 4, 36},
                        Case{tiny, 10000, 1, 1}}) {
    const int n = c.corpus.size();
    std::vector<int> matrix(n * n, -1);
    starts = 0;
    quorb::compute_matrix(c.corpus.sides({}), every_entry(n, n), {c.workers}, matrix.data());
    EXPECT_GE(starts, c.fewest_starts) << c.workers << " workers";
    EXPECT_LE(starts, c.most_starts) << c.workers << " workers";
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) EXPECT_EQ(matrix[i * n + j], c.corpus.distance(i, j, {}));
    }
  }
}

TEST_F(ThreadStartHook, ARefusedPoolThreadSaysHowManyWereRunning) {
  std::mt19937 random(10);
  const Corpus corpus = sizeable_corpus(random);
  std::vector<int> matrix(36);
  fail_at = 1;
  try {
    quorb::compute_matrix(corpus.sides({}), every_entry(6, 6), {3}, matrix.data());
    ADD_FAILURE() << "no exception";
  } catch (const quorb::ThreadStartFailure& failure) {
    EXPECT_EQ(failure.running(), 1);
    EXPECT_EQ(failure.wanted(), 3);
  }
}

TEST(PairPool, AFailingPairStopsThePoolAndPropagates) {
  std::mt19937 random(2);
  Corpus corpus = random_corpus(8, 10, random);
  LabelCostTable costs = LabelCostTable::random(random);
  costs.delete_costs.assign(kLabels, 1 << 30);
  std::vector<int> matrix(64);
  EXPECT_THROW(quorb::compute_matrix(corpus.sides(costs), every_entry(8, 8), {2},
                                     matrix.data()),
               std::overflow_error);
}

}  // namespace
