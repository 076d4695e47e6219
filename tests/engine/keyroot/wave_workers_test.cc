#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keyroot/wave_scheduler.h"
#include "keyroot/wave_workers.h"
#include "runtime/thread_start_hook.h"
#include "quorb/tree_edit_distance.h"
#include "test_trees.h"

namespace {

using namespace test_trees;

int uniform_distance(const Ints& parents1, const Ints& parents2,
                     int num_threads) {
  return compute_tree_edit_distance_uniform(Labels(parents1.size(), "a"),
                                            parents1,
                                            Labels(parents2.size(), "b"),
                                            parents2, num_threads);
}

// Tree 1 has keyroot levels {0, 1}, tree 2 (a root with four leaves) levels
// {0, 0, 0, 1}: waves of 3, 4 and 1 pairs, 300 nodes in all.
TEST_F(ThreadStartHook, TheFirstWaveOfAtLeastTPairsStartsTheThreadsOnce) {
  const Ints parents1 = chain_with_fork(293);
  const Ints parents2 = star(4);
  const int expected = uniform_distance(parents1, parents2, 1);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(uniform_distance(parents1, parents2, 4), expected);
  EXPECT_EQ(starts, 4);  // at the wave of 4; the wave of 3 stays in the calling thread
  starts = 0;
  EXPECT_EQ(uniform_distance(parents1, parents2, 3), expected);
  EXPECT_EQ(starts, 3);  // at the wave of 3, serving the wave of 4 too
}

TEST_F(ThreadStartHook, TMoreThanTheProcessorsStillStartsTThreads) {
  const Ints parents1 = chain_with_fork(293);
  const Ints parents2 = star(40);
  const int expected = uniform_distance(parents1, parents2, 1);
  const int T = 4 * static_cast<int>(std::thread::hardware_concurrency()) + 1;
  EXPECT_EQ(uniform_distance(parents1, parents2, T), expected);
  EXPECT_EQ(starts % T, 0);
  EXPECT_GT(starts, 0);
}

TEST_F(ThreadStartHook, SingleKeyrootChainsStartNoThread) {
  EXPECT_EQ(uniform_distance(chain(150), chain(150), 4), 150);
  EXPECT_EQ(starts, 0);
}

TEST_F(ThreadStartHook, RefusedStartJoinsRunningWorkersAndPropagates) {
  const Ints parents1 = chain_with_fork(293);
  const Ints parents2 = star(4);
  Prepared t1 = prepare(parents1);
  Prepared t2 = prepare(parents2);
  const int n1 = static_cast<int>(parents1.size());
  const Matrix costs(n1, Ints(5, 1));
  quorb::IntGrid tree_dist(n1, 5, -1, "tree_dist");
  const quorb::WavePlan plan = quorb::plan_waves(t1.rightmost_leaf, t1.keyroots,
                                                 t2.rightmost_leaf, t2.keyroots, 4);
  fail_at = 2;  // two workers of the wave of 4 are running by then
  EXPECT_THROW(quorb::parallel_CPU_compute(t1.rightmost_leaf, t1.keyroots,
                                           t2.rightmost_leaf, t2.keyroots,
                                           MatrixCosts(costs).costs(), tree_dist, plan),
               std::system_error);
  EXPECT_EQ(starts, 2);
  // Wave 0 (the fork's first leaf against the four leaves) has been written;
  // the root pair has not.
  EXPECT_EQ(tree_dist.row(n1 - 2)[1], 1);
  EXPECT_EQ(tree_dist.row(0)[0], -1);
}

// The raw module's callers see the platform's error as it was, word for word.
TEST_F(ThreadStartHook, RefusedStartReachesTheEntryFunctionCaller) {
  fail_at = 0;
  const std::system_error refusal(EAGAIN, std::generic_category(),
                                  "thread start refused by test");
  try {
    uniform_distance(chain_with_fork(293), star(4), 4);
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& error) {
    EXPECT_STREQ(error.what(), refusal.what());
    EXPECT_EQ(error.code(), refusal.code());
  }
}


Ints random_shape(int n, std::mt19937& random) { return random_tree(n, random); }
Ints wide_shape(int n, std::mt19937&) { return wide(n); }
Ints zig_zag_shape(int n, std::mt19937&) { return zig_zag(n); }
Ints chain_shape(int n, std::mt19937&) { return chain(n); }
Ints caterpillar_shape(int n, std::mt19937&) { return caterpillar(n); }

// The complete binary tree of n nodes: balanced and deep, so that many waves
// hold many pairs of every size.
Ints binary_shape(int n, std::mt19937&) {
  std::vector<Ints> children(n);
  for (int k = 1; k < n; ++k) children[(k - 1) / 2].push_back(k);
  return preorder_parents(children, 0);
}

struct ShapeCase {
  const char* name;
  Ints (*shape1)(int, std::mt19937&);
  int n1;
  Ints (*shape2)(int, std::mt19937&);
  int n2;
};

Matrix final_tree_dist(const Ints& parents1, const Ints& parents2,
                       const Matrix& costs, int num_threads) {
  Prepared t1 = prepare(parents1);
  Prepared t2 = prepare(parents2);
  const int n1 = static_cast<int>(parents1.size());
  const int n2 = static_cast<int>(parents2.size());
  quorb::IntGrid tree_dist(n1, n2, -1, "tree_dist");
  const quorb::WavePlan plan =
      quorb::plan_waves(t1.rightmost_leaf, t1.keyroots, t2.rightmost_leaf, t2.keyroots,
                        quorb::worker_count(n1, n2, num_threads));
  quorb::parallel_CPU_compute(t1.rightmost_leaf, t1.keyroots, t2.rightmost_leaf,
                              t2.keyroots, MatrixCosts(costs).costs(), tree_dist, plan);
  return to_matrix(tree_dist);
}

TEST(WaveWorkers, TreeDistIsTheSameForEveryThreadCount) {
  const ShapeCase cases[] = {
      {"random just under the threshold", random_shape, 150,
       random_shape, 149},
      {"random at the threshold", random_shape, 150, random_shape, 150},
      {"random", random_shape, 700, random_shape, 500},
      {"wide", wide_shape, 400, wide_shape, 450},
      {"zig-zag", zig_zag_shape, 200, zig_zag_shape, 151},
      {"chain against random", chain_shape, 300, random_shape, 300},
      {"binary", binary_shape, 400, binary_shape, 383},
      // Waves of fewer pairs than workers between shared ones.
      {"caterpillar against random", caterpillar_shape, 301, random_shape, 350},
  };
  std::mt19937 random(2026);
  for (const ShapeCase& c : cases) {
    const Ints parents1 = c.shape1(c.n1, random);
    const Ints parents2 = c.shape2(c.n2, random);
    std::uniform_int_distribution<int> cost(-1, 3);
    Matrix costs(c.n1, Ints(c.n2));
    for (Ints& row : costs) {
      for (int& cell : row) cell = cost(random);
    }
    const Matrix expected = final_tree_dist(parents1, parents2, costs, 1);
    for (const int num_threads : {-3, 0, 2, 3, 4, 8, 17}) {
      EXPECT_EQ(final_tree_dist(parents1, parents2, costs, num_threads), expected)
          << c.name << " with " << num_threads << " threads";
    }
  }
}

// Runs of nearly equal cells, not of equal pair counts: one large pair
// against many small ones.
TEST(DivideByCells, RunsOfNearlyEqualCellsWithAtLeastOnePairEach) {
  // Tree 1 has keyroots of 1 and 102 nodes at levels 0 and 1, tree 2 (a star)
  // 19 leaf keyroots at level 0 and its root of 21 nodes at level 1.
  const Prepared t1 = prepare(chain_with_fork(100));
  const Prepared t2 = prepare(star(20));
  const Ints levels1 = quorb::compute_keyroot_levels(t1.rightmost_leaf, t1.keyroots);
  const Ints levels2 = quorb::compute_keyroot_levels(t2.rightmost_leaf, t2.keyroots);
  const Matrix positions2 = quorb::group_positions_by_level(levels2);
  quorb::WavePairs pairs;
  // Wave 1: the fork's leaf against the star's root (21 cells), then the
  // chain's root against the 19 leaves (102 cells each). Splitting after ten
  // pairs gives 939 and 1020 cells; equal pair counts would not exist.
  quorb::fill_wave_pairs(1, levels1, positions2, pairs);
  ASSERT_EQ(pairs.size(), 20);
  EXPECT_EQ(quorb::divide_by_cells(pairs, 2, t1.rightmost_leaf, t1.keyroots,
                                   t2.rightmost_leaf, t2.keyroots),
            (Ints{0, 10, 20}));
  // However uneven, every run keeps at least one pair.
  const Ints bounds = quorb::divide_by_cells(pairs, 20, t1.rightmost_leaf, t1.keyroots,
                                             t2.rightmost_leaf, t2.keyroots);
  for (int t = 0; t < 20; ++t) EXPECT_EQ(bounds[t + 1] - bounds[t], 1);
}

}  // namespace
