#include <vector>

#include <gtest/gtest.h>

#include "quorb/tree_edit_distance.h"
#include "wave_scheduler.h"

namespace {

using Ints = std::vector<int>;
using Matrix = std::vector<std::vector<int>>;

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

Matrix all_wave_buckets(const Ints& levels1, const Ints& levels2) {
  const Matrix positions1 = quorb::group_positions_by_level(levels1);
  const Matrix positions2 = quorb::group_positions_by_level(levels2);
  Matrix buckets;
  for (int wave = 0; wave < quorb::wave_count(positions1, positions2); ++wave) {
    Ints bucket = {-7};  // replaced, not appended to
    quorb::fill_wave_bucket(wave, levels1, positions2,
                            static_cast<int>(levels2.size()), bucket);
    buckets.push_back(bucket);
  }
  return buckets;
}

TEST(WaveBuckets, AscendingPairIdsPerWave) {
  const Ints levels1 = {0, 1, 0, 1, 2};
  const Ints levels2 = {0, 1};
  EXPECT_EQ(all_wave_buckets(levels1, levels2),
            (Matrix{{0, 4}, {1, 2, 5, 6}, {3, 7, 8}, {9}}));
  EXPECT_EQ(quorb::largest_wave_size(quorb::group_positions_by_level(levels1),
                                     quorb::group_positions_by_level(levels2)),
            4);
}

TEST(WaveBuckets, NoPairsGiveNoWave) {
  EXPECT_EQ(all_wave_buckets({}, {0, 1}), Matrix{});
}

TEST(WorkerCount, ThreadsOnlyFromThreeHundredNodesAndAboveOneRequested) {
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
  quorb::parallel_CPU_compute(empty, empty, rightmost_leaf2, keyroots2, {},
                              tree_dist, 0, 1, 1);
  EXPECT_TRUE(tree_dist.empty());
}

}  // namespace
