/*
 * Tests the wave scheduler's parts separately: keyroot levels from parent arrays, grouping keyroot
 * pairs into waves by summed level, walking a range of one wave, the worker-count threshold, and
 * the parallel entry point on an empty first tree. Tree 2's positions are grouped by level once,
 * then each wave is refilled into one reused WavePairs buffer.
 */
#include <vector>

#include <gtest/gtest.h>

#include "quorb/tree_edit_distance.h"
#include "wave_scheduler.h"

namespace {

using Ints = std::vector<int>;
using Matrix = std::vector<std::vector<int>>;

// Runs the preprocessing in order: children from parents, rightmost leaves from children, keyroots
// from rightmost leaves, then the levels of those keyroots.
Ints levels_of(const Ints& parents) {
  const Ints rightmost_leaf = compute_rightmost_leaves(build_children(parents));
  return quorb::compute_keyroot_levels(rightmost_leaf,
                                       compute_keyroots(rightmost_leaf));
}

TEST(KeyrootLevels, Fixtures) {
  struct Case {
    Ints parents;
    Ints levels;
  };
  const Case cases[] = {
      {{-1}, {0}},
      {{-1, 0, 1, 2}, {0}},           // a chain has the root as only keyroot
      {{-1, 0}, {0}},                 // one leaf child: two-node rule
      {{-1, 0, 0, 0}, {0, 0, 1}},     // root with three leaves
      {{-1, 0, 1, 0}, {0, 1}},        // keyroot 1 with one child is level 0
      {{-1, 0, 1, 1, 0, 4, 4, 6, 0}, {0, 1, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(levels_of(c.parents), c.levels) << testing::PrintToString(c.parents);
  }
}

// The pair ids (i * K2 + j) at wave positions begin to end - 1.
Ints pair_ids(const quorb::WavePairs& pairs, int K2, int begin, int end) {
  Ints ids;
  quorb::for_each_pair(pairs, begin, end, [&](int i, int j) { ids.push_back(i * K2 + j); });
  return ids;
}

Matrix all_waves(const Ints& levels1, const Ints& levels2) {
  const Matrix positions2 = quorb::group_positions_by_level(levels2);
  quorb::WavePairs pairs;
  Matrix waves;
  for (int wave = 0; wave < quorb::wave_count(levels1, levels2); ++wave) {
    quorb::fill_wave_pairs(wave, levels1, positions2, pairs);
    // Ids use tree 2's keyroot count as the row width and cover every position of the wave.
    waves.push_back(pair_ids(pairs, static_cast<int>(levels2.size()), 0, pairs.size()));
  }
  return waves;
}

TEST(WavePairs, AscendingPairIdsPerWave) {
  // Wave w holds the pairs whose levels sum to w, e.g. wave 1 is (0,1), (1,0), (2,1), (3,0), which
  // gives ids 1, 2, 5 and 6.
  EXPECT_EQ(all_waves({0, 1, 0, 1, 2}, {0, 1}),
            (Matrix{{0, 4}, {1, 2, 5, 6}, {3, 7, 8}, {9}}));
}

TEST(WavePairs, RangeOfPositionsCanStartAndEndInsideARow) {
  // Wave 1 of levels {0, 1, 1} against {0, 0, 1}: rows (0; 2), (1; 0, 1),
  // (2; 0, 1), that is pair ids 2, 3, 4, 6, 7.
  const Ints levels1 = {0, 1, 1};
  const Matrix positions2 = quorb::group_positions_by_level({0, 0, 1});
  quorb::WavePairs pairs;
  quorb::fill_wave_pairs(1, levels1, positions2, pairs);
  ASSERT_EQ(pairs.size(), 5);
  EXPECT_EQ(pair_ids(pairs, 3, 0, 5), (Ints{2, 3, 4, 6, 7}));
  // Positions 2 and 3 take the last pair of row 1 and the first pair of row 2.
  EXPECT_EQ(pair_ids(pairs, 3, 2, 4), (Ints{4, 6}));
  EXPECT_EQ(pair_ids(pairs, 3, 4, 4), Ints{});
}

TEST(WavePairs, NoPairsGiveNoWave) {
  EXPECT_EQ(all_waves({}, {0, 1}), Matrix{});
}

TEST(WorkerCount, ThreadsOnlyFromThreeHundredNodesAndAboveOneRequested) {
  // The node totals are 299 and 300, so threads start at 300; requests of 1, 0 or -3 give one
  // worker.
  EXPECT_EQ(quorb::worker_count(150, 149, 8), 1);
  EXPECT_EQ(quorb::worker_count(150, 150, 8), 8);
  EXPECT_EQ(quorb::worker_count(1000, 1000, 1), 1);
  EXPECT_EQ(quorb::worker_count(1000, 1000, 0), 1);
  EXPECT_EQ(quorb::worker_count(1000, 1000, -3), 1);
}

TEST(ParallelCpuCompute, NoKeyrootsLeaveTreeDistUntouched) {
  Ints empty;
  Ints rightmost_leaf2 = {0};
  Ints keyroots2 = {0};
  Matrix tree_dist;
  // An empty tree 1 has no keyroot pairs, so tree_dist must stay unsized.
  quorb::parallel_CPU_compute(empty, empty, rightmost_leaf2, keyroots2, {},
                              tree_dist, 0, 1, 1);
  EXPECT_TRUE(tree_dist.empty());
}

}  // namespace
