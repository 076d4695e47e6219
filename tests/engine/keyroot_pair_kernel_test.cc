#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quorb/tree_edit_distance.h"

namespace {

using Matrix = std::vector<std::vector<int>>;
using Ints = std::vector<int>;

struct Prepared {
  Ints rightmost_leaf;
  Ints keyroots;
};

Prepared prepare(const Ints& parents) {
  Prepared tree;
  tree.rightmost_leaf = compute_rightmost_leaves(build_children(parents));
  tree.keyroots = compute_keyroots(tree.rightmost_leaf);
  return tree;
}

Matrix filled(int rows, int columns, int value) {
  return Matrix(rows, Ints(columns, value));
}

// Evaluates every pair in the sequential order that respects nesting (nested
// keyroots have smaller positions), optionally scrambling forest_dist before
// every call.
Matrix run_all_pairs(const Prepared& t1, const Prepared& t2,
                     const Matrix& costs, std::mt19937* scramble) {
  const int n1 = static_cast<int>(t1.rightmost_leaf.size());
  const int n2 = static_cast<int>(t2.rightmost_leaf.size());
  Matrix tree_dist = filled(n1, n2, -1);
  Matrix forest_dist = filled(n1 + 1, n2 + 1, -1);
  for (int i = 0; i < static_cast<int>(t1.keyroots.size()); ++i) {
    for (int j = 0; j < static_cast<int>(t2.keyroots.size()); ++j) {
      if (scramble != nullptr) {
        std::uniform_int_distribution<int> value(-1000, 1000);
        for (Ints& row : forest_dist) {
          for (int& cell : row) cell = value(*scramble);
        }
      }
      compute_keyroot_pair(i, j, t1.rightmost_leaf, t1.keyroots,
                           t2.rightmost_leaf, t2.keyroots, costs, forest_dist,
                           tree_dist);
    }
  }
  return tree_dist;
}

TEST(KeyrootPairKernel, TwoLeafKeyrootsWriteFourForestCellsAndOneTreeCell) {
  // a(b, c) against a(b, c): keyroot position 0 is leaf 1 on both sides.
  const Prepared tree = prepare({-1, 0, 0});
  const Matrix costs = {{0, 1, 1}, {1, 5, 1}, {1, 1, 0}};
  Matrix forest_dist = filled(4, 4, 777);
  Matrix tree_dist = filled(3, 3, -1);
  compute_keyroot_pair(0, 0, tree.rightmost_leaf, tree.keyroots,
                       tree.rightmost_leaf, tree.keyroots, costs, forest_dist,
                       tree_dist);
  int changed_forest_cells = 0;
  for (const Ints& row : forest_dist) {
    for (const int cell : row) changed_forest_cells += cell != 777;
  }
  EXPECT_EQ(changed_forest_cells, 4);
  EXPECT_EQ(tree_dist, (Matrix{{-1, -1, -1}, {-1, 2, -1}, {-1, -1, -1}}));
}

// a(b, c(d)) against a(b, c): the root pair's rightmost paths are {0, 2, 3}
// and {0, 2}. It writes exactly those combinations, without reading them, and
// reads every other cell of the two subtrees without writing it.
class RootPairCells : public testing::Test {
 protected:
  const Prepared t1 = prepare({-1, 0, 0, 2});
  const Prepared t2 = prepare({-1, 0, 0});
  const Matrix costs = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
  const Matrix expected = run_all_pairs(t1, t2, costs, nullptr);

  static bool on_root_paths(int x, int y) {
    return (x == 0 || x == 2 || x == 3) && (y == 0 || y == 2);
  }

  Matrix run_root_pair(Matrix tree_dist) const {
    Matrix forest_dist = filled(5, 4, -1);
    compute_keyroot_pair(static_cast<int>(t1.keyroots.size()) - 1,
                         static_cast<int>(t2.keyroots.size()) - 1,
                         t1.rightmost_leaf, t1.keyroots, t2.rightmost_leaf,
                         t2.keyroots, costs, forest_dist, tree_dist);
    return tree_dist;
  }
};

TEST_F(RootPairCells, WritesTheRightmostPathCombinationsWithoutReadingThem) {
  ASSERT_EQ(expected[0][0], 1);
  Matrix tree_dist = expected;
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 3; ++y) {
      if (on_root_paths(x, y)) tree_dist[x][y] = -999;
    }
  }
  EXPECT_EQ(run_root_pair(tree_dist), expected);
}

TEST_F(RootPairCells, ReadsTheOtherCellsWithoutWritingThem) {
  Matrix tree_dist = expected;
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 3; ++y) {
      if (!on_root_paths(x, y)) tree_dist[x][y] = 500;
    }
  }
  const Matrix after = run_root_pair(tree_dist);
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 3; ++y) {
      if (!on_root_paths(x, y)) {
        EXPECT_EQ(after[x][y], 500) << x << "," << y;
      }
    }
  }
  // Without the stored distance of the two b leaves the best script is dearer.
  EXPECT_GT(after[0][0], expected[0][0]);
}

TEST(KeyrootPairKernel, ResultDoesNotDependOnForestBufferContents) {
  const Prepared t1 = prepare({-1, 0, 1, 1, 0, 4, 4, 6, 0});
  const Prepared t2 = prepare({-1, 0, 1, 1, 3, 0, 5});
  std::mt19937 random(7);
  std::uniform_int_distribution<int> cost(-2, 3);
  Matrix costs = filled(9, 7, 0);
  for (Ints& row : costs) {
    for (int& cell : row) cell = cost(random);
  }
  EXPECT_EQ(run_all_pairs(t1, t2, costs, &random),
            run_all_pairs(t1, t2, costs, nullptr));
}

}  // namespace
