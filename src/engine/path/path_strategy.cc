// The path strategy: the decomposed tree F is cut into heavy paths (each node
// continues through its largest child), and for every path, from the deepest
// up, the distances of each of its nodes' subtrees to every subtree of the
// other tree G are computed at once, from the distances already known for
// the subtrees hanging off the path (Demaine, Mozes, Rossman and Weimann's
// decomposition). Its work is about |F| log |F| x |G|^2 cells whatever the
// shape, where the keyroot programme's grows to |F|^2 |G|^2 on deep trees
// with branches on both sides of a long spine.
//
// This file holds the decomposition, what it predicts and needs, and the
// entry; the scans along each path are in path_scans.cc.

#include "path/path_strategy.h"

#include <algorithm>
#include <vector>

#include "costs/pair_costs.h"
#include "path/heavy_paths.h"
#include "path/path_scans.h"
#include "runtime/input_checks.h"
#include "runtime/lanes.h"
#include "runtime/memory_limits.h"
#include "runtime/stop_check.h"

namespace quorb {

Shape shape_of(const std::vector<int>& rightmost_leaf) {
  const int n = static_cast<int>(rightmost_leaf.size());
  Shape shape;
  shape.rightmost_leaf = rightmost_leaf;
  shape.size.resize(n);
  shape.post.resize(n);
  shape.node_at_post.resize(n);
  shape.heavy_child.assign(n, -1);
  std::vector<int> ancestors;
  for (int x = 0; x < n; ++x) {
    while (!ancestors.empty() && rightmost_leaf[ancestors.back()] < x) ancestors.pop_back();
    shape.size[x] = rightmost_leaf[x] - x + 1;
    // In postorder a node follows its own subtree and every earlier node
    // except its ancestors.
    shape.post[x] = x + shape.size[x] - 1 - static_cast<int>(ancestors.size());
    shape.node_at_post[shape.post[x]] = x;
    ancestors.push_back(x);
  }
  for (int x = 0; x < n; ++x) {
    int largest = 0;
    for (int child = x + 1; child <= rightmost_leaf[x]; child = rightmost_leaf[child] + 1) {
      if (rightmost_leaf[child] - child + 1 > largest) {
        largest = rightmost_leaf[child] - child + 1;
        shape.heavy_child[x] = child;
      }
    }
  }
  return shape;
}

std::vector<char> path_tops(const Shape& shape) {
  std::vector<char> top(shape.nodes(), 0);
  top[0] = 1;
  for (int x = 0; x < shape.nodes(); ++x) {
    for (int child = x + 1; child <= shape.rightmost_leaf[x];
         child = shape.rightmost_leaf[child] + 1) {
      if (child != shape.heavy_child[x]) top[child] = 1;
    }
  }
  return top;
}

int run_ring_rows(const Shape& f, int first, int count) {
  if (count <= 1) return 1;
  const int largest = *std::max_element(f.size.begin() + first, f.size.begin() + first + count);
  return std::min(count - 1, largest + 1);
}

namespace {

// The cells of the largest run table a path step needs: rows of (m + 1) x
// lanes for the right run of more than one node, columns of width cells for
// the left run.
double longest_run_cells(const Shape& f, int m, int lanes) {
  double longest = 0;
  for (int p = 0; p < f.nodes(); ++p) {
    const int h = f.heavy_child[p];
    if (h < 0) continue;
    const int right = f.rightmost_leaf[p] - f.rightmost_leaf[h];
    const int left = h - p - 1;
    if (right > 1) {
      longest = std::max(longest, run_ring_rows(f, f.rightmost_leaf[h] + 1, right) *
                                      (m + 1.0) * lanes);
    }
    longest = std::max(longest, run_ring_rows(f, p + 1, left) * (m + 1.0 + lanes));
  }
  return longest;
}

// The slices of (m + 1) x width cells, the subtree distances (n x m) and
// the run tables, each as large as the largest, in cells of cell_bytes that
// run side by side in `lanes`; and the stacks of the threads started.
void check_path_footprint(const Shape& f, int m, size_t cell_bytes, int lanes, int threads) {
  const double slice = (m + 1.0) * (m + 1.0 + lanes);
  const double cells = path_slices(threads) * slice + static_cast<double>(f.nodes()) * m +
                       path_run_tables(threads) * longest_run_cells(f, m, lanes);
  check_working_memory(cells * static_cast<double>(cell_bytes),
                       "the path strategy's forest slices and subtree distances",
                       threads == 1 ? 0 : threads * thread_stack_bytes());
}

// Each thread takes two more slices and all of them share the memory bus, so
// the scans take at most this many.
constexpr int kMostPathThreads = 8;

// The threads the scans run on: more take more slices and run tables, and
// where those do not fit, half as many, down to the calling thread alone.
int fitting_threads(const Shape& f, int m, size_t cell_bytes, int lanes, int num_threads) {
  for (int threads = path_threads(f, m, std::min(num_threads, kMostPathThreads)); threads > 1;
       threads /= 2) {
    try {
      check_path_footprint(f, m, cell_bytes, lanes, threads);
      return threads;
    } catch (const OutOfMemory&) {
    }
  }
  check_path_footprint(f, m, cell_bytes, lanes, 1);
  return 1;
}

}  // namespace

PreparedTree::HeavyPaths summarise_heavy_paths(const std::vector<int>& rightmost_leaf) {
  const Shape shape = shape_of(rightmost_leaf);
  const std::vector<char> top = path_tops(shape);
  PreparedTree::HeavyPaths sums;
  for (int v = 0; v < shape.nodes(); ++v) {
    if (!top[v]) continue;
    if (shape.size[v] == 1) {
      ++sums.leaf_tops;
    } else {
      sums.top_sizes += shape.size[v];
    }
  }
  return sums;
}

namespace {

// The larger tree is decomposed: a slice is square in the other one.
bool decompose_tree2(const PreparedTree& tree1, const PreparedTree& tree2) {
  return tree2.size() > tree1.size();
}

}  // namespace

double path_strategy_cells(const PreparedTree& tree1, const PreparedTree& tree2) {
  const bool swapped = decompose_tree2(tree1, tree2);
  const PreparedTree& f = swapped ? tree2 : tree1;
  const double m = swapped ? tree1.size() : tree2.size();
  return static_cast<double>(f.heavy_paths().top_sizes) * (m + 1) * (m + 1) +
         static_cast<double>(f.heavy_paths().leaf_tops) * m;
}

namespace {

// Each node's own delete (or insert) cost, in the numbering of `tree`. The
// scans add these one by one: the differences of summed costs that the
// keyroot kernel reads would be off by rounding to the whole tree's sum.
template <typename Value, typename NodeCost>
std::vector<Value> node_by_node(const PreparedTree::Oriented& tree, NodeCost cost) {
  std::vector<Value> costs(tree.order.size());
  for (size_t x = 0; x < costs.size(); ++x) costs[x] = cost(tree.order[x]);
  return costs;
}

// The subtree distances with F as rows: tree 2's when it is the larger.
template <typename Value>
Grid<Value> decomposed_subtree_distances(const PreparedTree& tree1, const PreparedTree& tree2,
                                         const BasicNodeCosts<Value>& costs, int num_threads,
                                         StopRequest* stop_request) {
  check_indel_sums(costs, tree1.size(), tree2.size());
  const bool swapped = decompose_tree2(tree1, tree2);
  const Shape f = shape_of((swapped ? tree2 : tree1).as_given().rightmost_leaf);
  const Shape g = shape_of((swapped ? tree1 : tree2).as_given().rightmost_leaf);
  const int threads = fitting_threads(f, g.nodes(), sizeof(Value), kLanes<Value>, num_threads);
  const OrientedCosts<Value> oriented_costs(costs, tree1.as_given(), tree2.as_given());
  CallerStop stop(stop_request);
  const std::vector<Value> deleted1 =
      node_by_node<Value>(tree1.as_given(), [&](int x) { return costs.delete_cost(x); });
  const std::vector<Value> inserted2 =
      node_by_node<Value>(tree2.as_given(), [&](int y) { return costs.insert_cost(y); });
  return scan_heavy_paths(f, g, oriented_costs.pair_costs(), deleted1, inserted2, swapped,
                          threads, stop);
}

// Square blocks, so that the reads and the writes each stay within a few
// cache lines per row.
template <typename Value>
Grid<Value> transposed(const Grid<Value>& grid) {
  constexpr int kBlock = 64;
  Grid<Value> result(grid.columns(), grid.rows(), "the subtree distances");
  for (int r0 = 0; r0 < grid.rows(); r0 += kBlock) {
    const int r_end = std::min(r0 + kBlock, grid.rows());
    for (int c0 = 0; c0 < grid.columns(); c0 += kBlock) {
      const int c_end = std::min(c0 + kBlock, grid.columns());
      for (int r = r0; r < r_end; ++r) {
        const Value* const from = grid.row(r);
        for (int c = c0; c < c_end; ++c) result.row(c)[r] = from[c];
      }
    }
  }
  return result;
}

}  // namespace

template <typename Value>
Value compute_path_distance(const PreparedTree& tree1, const PreparedTree& tree2,
                            const BasicNodeCosts<Value>& costs, int num_threads,
                            StopRequest* stop_request) {
  return decomposed_subtree_distances(tree1, tree2, costs, num_threads, stop_request).row(0)[0];
}

template <typename Value>
Grid<Value> compute_path_subtree_distances(const PreparedTree& tree1, const PreparedTree& tree2,
                                           const BasicNodeCosts<Value>& costs,
                                           int num_threads, StopRequest* stop_request) {
  Grid<Value> decomposed =
      decomposed_subtree_distances(tree1, tree2, costs, num_threads, stop_request);
  if (!decompose_tree2(tree1, tree2)) return decomposed;
  return transposed(decomposed);
}

template int compute_path_distance(const PreparedTree&, const PreparedTree&, const NodeCosts&,
                                   int, StopRequest*);
template double compute_path_distance(const PreparedTree&, const PreparedTree&,
                                      const RealNodeCosts&, int, StopRequest*);
template IntGrid compute_path_subtree_distances(const PreparedTree&, const PreparedTree&,
                                                const NodeCosts&, int, StopRequest*);
template RealGrid compute_path_subtree_distances(const PreparedTree&, const PreparedTree&,
                                                 const RealNodeCosts&, int, StopRequest*);

}  // namespace quorb
