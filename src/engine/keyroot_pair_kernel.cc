// The forest-distance recurrence for one keyroot pair, in preorder form: a
// forest is a suffix x..r of a keyroot's index range and the recurrence
// removes its leftmost root x.
//
// Along a row the recurrence is fd[x][y] = min(a[y], fd[x][y + 1] + 1), where
// a[y] depends only on rows below. In g[y] = fd[x][y] + y it becomes a
// running minimum from the right, g[y] = min(a[y] + y, g[y + 1]), so the only
// work carried from cell to cell is one min.

#include <algorithm>
#include <vector>

#include "quorb/tree_edit_distance.h"

namespace {

// A relabel costing 2 or more never beats a delete and an insert; capping it
// keeps every value and lets costs up to INT_MAX be added without overflow.
constexpr int kMaxUsefulRelabel = 2;

// What row x reads besides tree 2's rightmost leaves: the row below, the row
// of the forest right of x's subtree, and td[x][*].
struct RowSources {
  const int* below;
  const int* after_subtree;
  const int* subtree_dist;
};

// a[y] + y for a subtree column y: the better of deleting x and of matching
// the subtrees of x and y through their stored distance.
int candidate(int y, const int* leaf2, const RowSources& in) {
  const int subtree_match =
      in.after_subtree[leaf2[y] + 1] + in.subtree_dist[y];
  return std::min(in.below[y] + 1, subtree_match) + y;
}

// Subtree columns hi down to lo, one at a time. g enters as g[hi + 1] and is
// returned as g[lo].
int scan_columns_singly(int lo, int hi, int g, const int* leaf2,
                        const RowSources& in, int* row) {
  for (int y = hi; y >= lo; --y) {
    g = std::min(g, candidate(y, leaf2, in));
    row[y] = g - y;
  }
  return g;
}

// The keyroot pair's index ranges: rows k1..r1 of tree 1, columns k2..r2 of
// tree 2.
struct PairBounds {
  int k1;
  int r1;
  int k2;
  int r2;
};

// Stores in row[p], for every column p on k2's rightmost path, the path
// column before it (k2 - 1 for k2). From a path node the next one is its last
// child, reached by hopping over the subtrees of the children before it.
void link_path_columns(PairBounds b, const int* leaf2, int* row) {
  int previous = b.k2 - 1;
  int y = b.k2;
  while (true) {
    row[y] = previous;
    if (y == b.r2) return;
    previous = y;
    ++y;
    while (leaf2[y] != b.r2) y = leaf2[y] + 1;
  }
}

// Row x when x is on k1's rightmost path. Columns on k2's rightmost path
// relabel x into y after the forests below both and store the result in
// tree_dist; the columns between them are subtree columns. The path columns
// are visited from r2 down through the links that their own cells hold until
// they receive their values, so tree_dist is never read on the paths.
void fill_path_row(PairBounds b, const int* leaf2, const int* costs,
                   const RowSources& in, int g, int* row, int* subtree_dist) {
  link_path_columns(b, leaf2, row);
  for (int p = b.r2; p >= b.k2;) {
    const int previous = row[p];
    const int relabel =
        in.below[p + 1] + std::min(costs[p], kMaxUsefulRelabel);
    g = std::min(g, std::min(in.below[p] + 1, relabel) + p);
    row[p] = g - p;
    subtree_dist[p] = row[p];
    g = scan_columns_singly(previous + 1, p - 1, g, leaf2, in, row);
    p = previous;
  }
}

// Rows r1 + 1 (the empty forest of tree 1) up to k1.
void fill_rows(PairBounds b, const int* leaf1, const int* leaf2,
               const std::vector<std::vector<int>>& cost_matrix,
               std::vector<std::vector<int>>& forest_dist,
               std::vector<std::vector<int>>& tree_dist) {
  int* below = forest_dist[b.r1 + 1].data();
  for (int y = b.r2 + 1; y >= b.k2; --y) below[y] = b.r2 + 1 - y;
  for (int x = b.r1; x >= b.k1; --x) {
    int* const row = forest_dist[x].data();
    int* const subtree_dist = tree_dist[x].data();
    // Column r2 + 1 is the empty forest of tree 2.
    const int empty_column = b.r1 + 1 - x;
    row[b.r2 + 1] = empty_column;
    const int g = empty_column + b.r2 + 1;
    const RowSources in = {below, forest_dist[leaf1[x] + 1].data(),
                           subtree_dist};
    if (leaf1[x] == b.r1) {
      fill_path_row(b, leaf2, cost_matrix[x].data(), in, g, row,
                    subtree_dist);
    } else {
      scan_columns_singly(b.k2, b.r2, g, leaf2, in, row);
    }
    below = row;
  }
}

}  // namespace

void compute_keyroot_pair(int i, int j, const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const std::vector<std::vector<int>>& cost_matrix,
                          std::vector<std::vector<int>>& forest_dist,
                          std::vector<std::vector<int>>& tree_dist) {
  PairBounds b;
  b.k1 = keyroots1[i];
  b.k2 = keyroots2[j];
  b.r1 = rightmost_leaf1[b.k1];
  b.r2 = rightmost_leaf2[b.k2];
  fill_rows(b, rightmost_leaf1.data(), rightmost_leaf2.data(), cost_matrix,
            forest_dist, tree_dist);
}
