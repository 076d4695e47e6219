// The forest-distance recurrence for one keyroot pair, in preorder form: a
// forest is a suffix x..r of a keyroot's index range and the recurrence
// removes its leftmost root x.

#include <algorithm>
#include <vector>

#include "quorb/tree_edit_distance.h"

namespace {

// A relabel costing 2 or more never beats a delete and an insert; capping it
// keeps every value and lets costs up to INT_MAX be added without overflow.
constexpr int kMaxUsefulRelabel = 2;

}  // namespace

void compute_keyroot_pair(int i, int j, const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const std::vector<std::vector<int>>& cost_matrix,
                          std::vector<std::vector<int>>& forest_dist,
                          std::vector<std::vector<int>>& tree_dist) {
  const int k1 = keyroots1[i];
  const int k2 = keyroots2[j];
  const int r1 = rightmost_leaf1[k1];
  const int r2 = rightmost_leaf2[k2];

  // Row r1 + 1 and column r2 + 1 are the empty forests.
  forest_dist[r1 + 1][r2 + 1] = 0;
  for (int x = r1; x >= k1; --x) {
    forest_dist[x][r2 + 1] = forest_dist[x + 1][r2 + 1] + 1;
  }
  int* const empty_row = forest_dist[r1 + 1].data();
  for (int y = r2; y >= k2; --y) empty_row[y] = empty_row[y + 1] + 1;

  const int* const leaf2 = rightmost_leaf2.data();
  for (int x = r1; x >= k1; --x) {
    int* const row = forest_dist[x].data();
    const int* const below = forest_dist[x + 1].data();
    const int* const after_subtree = forest_dist[rightmost_leaf1[x] + 1].data();
    const int* const costs = cost_matrix[x].data();
    int* const subtree_row = tree_dist[x].data();
    const bool x_is_whole_subtree = rightmost_leaf1[x] == r1;
    for (int y = r2; y >= k2; --y) {
      const int d = std::min(below[y] + 1, row[y + 1] + 1);
      if (x_is_whole_subtree && leaf2[y] == r2) {
        row[y] = std::min(
            d, below[y + 1] + std::min(costs[y], kMaxUsefulRelabel));
        subtree_row[y] = row[y];
      } else {
        row[y] = std::min(d, after_subtree[leaf2[y] + 1] + subtree_row[y]);
      }
    }
  }
}
