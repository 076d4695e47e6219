// The forest-distance recurrence for one keyroot pair, in preorder form: a
// forest is a suffix x..r of a keyroot's index range and the recurrence
// removes its leftmost root x.
//
// Along a row the recurrence is fd[x][y] = min(a[y], fd[x][y + 1] + 1), where
// a[y] depends only on rows below. In g[y] = fd[x][y] + y it becomes a
// running minimum from the right, g[y] = min(a[y] + y, g[y + 1]), so the only
// work carried from cell to cell is one min. On processors with AVX2 the
// candidates a[y] + y of eight columns are computed side by side and closed
// by a suffix-minimum scan, so not even that chain runs through every cell.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keyroot_pair_kernel.h"

namespace {

// A relabel costing 2 or more never beats a delete and an insert; capping it
// keeps every value and lets costs up to INT_MAX be added without overflow.
constexpr int kMaxUsefulRelabel = 2;

// How far ahead of the current row the first cells of a row are requested
// from memory: a narrow pair touches new cache lines in every row.
constexpr int kPrefetchRows = 16;

// Eight consecutive columns, lowest column in lane 0. Everything that holds
// them is compiled for AVX2 and only runs where the processor has it.
constexpr int kLanes = 8;
using Lanes = int __attribute__((vector_size(kLanes * sizeof(int)),
                                 aligned(alignof(int))));
constexpr Lanes kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

__attribute__((target("avx2"))) Lanes load_lanes(const int* source) {
  Lanes lanes;
  std::memcpy(&lanes, source, sizeof lanes);
  return lanes;
}

__attribute__((target("avx2"))) void store_lanes(int* target, Lanes lanes) {
  std::memcpy(target, &lanes, sizeof lanes);
}

__attribute__((target("avx2"))) Lanes min_lanes(Lanes a, Lanes b) {
  return a < b ? a : b;
}

// Lane l becomes the minimum of lanes l..7: the lanes are moved down by 1, 2
// and 4, the top lane standing in for the missing ones.
__attribute__((target("avx2"))) Lanes suffix_min(Lanes lanes) {
  constexpr Lanes kDownBy1 = {1, 2, 3, 4, 5, 6, 7, 7};
  constexpr Lanes kDownBy2 = {2, 3, 4, 5, 6, 7, 7, 7};
  constexpr Lanes kDownBy4 = {4, 5, 6, 7, 7, 7, 7, 7};
  lanes = min_lanes(lanes, __builtin_shuffle(lanes, kDownBy1));
  lanes = min_lanes(lanes, __builtin_shuffle(lanes, kDownBy2));
  return min_lanes(lanes, __builtin_shuffle(lanes, kDownBy4));
}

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

// The candidates of the subtree columns base..base + 7.
__attribute__((target("avx2"))) Lanes candidate_lanes(int base,
                                                      const int* leaf2,
                                                      const RowSources& in) {
  Lanes after;
  for (int l = 0; l < kLanes; ++l) {
    after[l] = in.after_subtree[leaf2[base + l] + 1];
  }
  const Lanes subtree_match = after + load_lanes(in.subtree_dist + base);
  const Lanes deletion = load_lanes(in.below + base) + 1;
  return min_lanes(deletion, subtree_match) + (base + kLaneIndex);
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

// As scan_columns_singly: whole blocks of eight from hi down, then the
// columns left over one at a time.
__attribute__((target("avx2"))) int scan_columns_in_blocks(
    int lo, int hi, int g, const int* leaf2, const RowSources& in, int* row) {
  int base = hi - kLanes + 1;
  if (base >= lo) {
    Lanes carry = Lanes{} + g;
    for (; base >= lo; base -= kLanes) {
      const Lanes scanned =
          min_lanes(suffix_min(candidate_lanes(base, leaf2, in)), carry);
      store_lanes(row + base, scanned - (base + kLaneIndex));
      carry = Lanes{} + scanned[0];
    }
    g = carry[0];
  }
  return scan_columns_singly(lo, base + kLanes - 1, g, leaf2, in, row);
}

using ColumnScan = int (*)(int lo, int hi, int g, const int* leaf2,
                           const RowSources& in, int* row);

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
template <ColumnScan kScan>
void fill_path_row(PairBounds b, int x, const int* leaf2,
                   const quorb::RelabelCosts& costs, const RowSources& in, int g,
                   int* row, int* subtree_dist) {
  link_path_columns(b, leaf2, row);
  for (int p = b.r2; p >= b.k2;) {
    const int previous = row[p];
    const int relabel =
        in.below[p + 1] + std::min(costs.cost(x, p), kMaxUsefulRelabel);
    g = std::min(g, std::min(in.below[p] + 1, relabel) + p);
    row[p] = g - p;
    subtree_dist[p] = row[p];
    g = kScan(previous + 1, p - 1, g, leaf2, in, row);
    p = previous;
  }
}

// Rows r1 + 1 (the empty forest of tree 1) up to k1, with the subtree
// columns scanned by kScan.
template <ColumnScan kScan>
void fill_rows_with(PairBounds b, const int* leaf1, const int* leaf2,
                    const quorb::RelabelCosts& costs, quorb::IntGrid& forest_dist,
                    quorb::IntGrid& tree_dist) {
  // The pair's rectangle is packed: rows of its own width one after another,
  // so that a narrow pair's rows share cache lines and pages. Row pointers
  // keep absolute column indices, and the padding row in front of the packed
  // cells keeps every such pointer inside the buffer.
  const int64_t width = b.r2 - b.k2 + 2;
  int* const packed = forest_dist.row(0) + forest_dist.columns();
  const auto forest_row = [&](int x) { return packed + (x - b.k1) * width - b.k2; };
  int* below = forest_row(b.r1 + 1);
  for (int y = b.r2 + 1; y >= b.k2; --y) below[y] = b.r2 + 1 - y;
  for (int x = b.r1; x >= b.k1; --x) {
    const int ahead = std::max(x - kPrefetchRows, b.k1);
    __builtin_prefetch(forest_row(ahead) + b.k2, 1);
    __builtin_prefetch(tree_dist.row(ahead) + b.k2, 0);
    int* const row = forest_row(x);
    int* const subtree_dist = tree_dist.row(x);
    // Column r2 + 1 is the empty forest of tree 2.
    const int empty_column = b.r1 + 1 - x;
    row[b.r2 + 1] = empty_column;
    const int g = empty_column + b.r2 + 1;
    const RowSources in = {below, forest_row(leaf1[x] + 1), subtree_dist};
    if (leaf1[x] == b.r1) {
      fill_path_row<kScan>(b, x, leaf2, costs, in, g, row, subtree_dist);
    } else {
      kScan(b.k2, b.r2, g, leaf2, in, row);
    }
    below = row;
  }
}

// The row loop with everything it calls inlined, once for the x86-64
// baseline, which has no 32-bit lane minimum and stays scalar, and once for
// AVX2, which then runs no baseline code and no call per row.
__attribute__((flatten)) void fill_rows_baseline(
    PairBounds b, const int* leaf1, const int* leaf2,
    const quorb::RelabelCosts& costs, quorb::IntGrid& forest_dist,
    quorb::IntGrid& tree_dist) {
  fill_rows_with<scan_columns_singly>(b, leaf1, leaf2, costs, forest_dist,
                                      tree_dist);
}

__attribute__((target("avx2"), flatten)) void fill_rows_avx2(
    PairBounds b, const int* leaf1, const int* leaf2,
    const quorb::RelabelCosts& costs, quorb::IntGrid& forest_dist,
    quorb::IntGrid& tree_dist) {
  fill_rows_with<scan_columns_in_blocks>(b, leaf1, leaf2, costs, forest_dist,
                                         tree_dist);
}

}  // namespace

quorb::IntGrid make_forest_buffer(int n1, int n2) {
  return quorb::IntGrid(n1 + 2, n2 + 1, "a forest buffer");
}

void compute_keyroot_pair(int i, int j, const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const quorb::RelabelCosts& cost_matrix,
                          quorb::IntGrid& forest_dist, quorb::IntGrid& tree_dist) {
  PairBounds b;
  b.k1 = keyroots1[i];
  b.k2 = keyroots2[j];
  b.r1 = rightmost_leaf1[b.k1];
  b.r2 = rightmost_leaf2[b.k2];
  // The processor's features are read at load time; an ifunc resolver would
  // run before ThreadSanitizer's runtime and is not used for that reason.
  if (__builtin_cpu_supports("avx2")) {
    fill_rows_avx2(b, rightmost_leaf1.data(), rightmost_leaf2.data(),
                   cost_matrix, forest_dist, tree_dist);
  } else {
    fill_rows_baseline(b, rightmost_leaf1.data(), rightmost_leaf2.data(),
                       cost_matrix, forest_dist, tree_dist);
  }
}
