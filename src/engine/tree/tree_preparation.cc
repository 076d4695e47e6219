// The preparation of a parent array into the arrays that the scheduler and
// the kernel read, in both orientations.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "path/path_strategy.h"
#include "quorb/prepared_tree.h"
#include "quorb/tree_edit_distance.h"
#include "runtime/stop_check.h"
#include "tree/orientation.h"

std::vector<std::vector<int>> build_children(const std::vector<int>& parents) {
  const int n = static_cast<int>(parents.size());
  std::vector<std::vector<int>> children(n);
  for (int i = 0; i < n; ++i) {
    const int p = parents[i];
    if (p >= 0) children[p].push_back(i);
  }
  return children;
}

std::vector<int> compute_rightmost_leaves(
    const std::vector<std::vector<int>>& children) {
  const int n = static_cast<int>(children.size());
  std::vector<int> rightmost_leaf(n);
  // In preorder the last child's rightmost leaf is already known when nodes
  // are visited from the end, which keeps the walk linear on deep trees.
  for (int i = n - 1; i >= 0; --i) {
    rightmost_leaf[i] =
        children[i].empty() ? i : rightmost_leaf[children[i].back()];
  }
  return rightmost_leaf;
}

std::vector<int> compute_keyroots(const std::vector<int>& rightmost_leaf) {
  const int n = static_cast<int>(rightmost_leaf.size());
  std::vector<int> first_node_of_leaf(n, -1);
  int count = 0;
  for (int j = 0; j < n; ++j) {
    int& entry = first_node_of_leaf[rightmost_leaf[j]];
    if (entry == -1) {
      entry = j;
      ++count;
    }
  }
  // Marking the keyroots and collecting them from the highest node down gives
  // the same strictly descending order as an insertion sort, in linear time.
  std::vector<char> is_keyroot(n, 0);
  for (const int node : first_node_of_leaf) {
    if (node != -1) is_keyroot[node] = 1;
  }
  std::vector<int> keyroots;
  keyroots.reserve(count);
  for (int node = n - 1; node >= 0; --node) {
    if (is_keyroot[node]) keyroots.push_back(node);
  }
  return keyroots;
}

namespace quorb {

namespace {

PreparedTree::Oriented prepare_oriented(const std::vector<int>& parents, std::vector<int> order,
                                        StopCheck* stop) {
  // Each pass over the nodes counts as that much work: a tree of millions of
  // nodes takes a while to prepare.
  const int64_t n = static_cast<int64_t>(parents.size());
  PreparedTree::Oriented tree;
  {
    const std::vector<std::vector<int>> children = build_children(parents);
    count_work(stop, n);
    tree.rightmost_leaf = compute_rightmost_leaves(children);
  }
  count_work(stop, n);
  tree.keyroots = compute_keyroots(tree.rightmost_leaf);
  count_work(stop, n);
  tree.order = std::move(order);
  tree.keyroot_cells = keyroot_cells(tree.rightmost_leaf, tree.keyroots);
  return tree;
}

std::vector<int> identity_order(int n) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  return order;
}

bool has_single_root(const std::vector<int>& parents) {
  return std::count_if(parents.begin(), parents.end(), [](int p) { return p < 0; }) == 1;
}

}  // namespace

PreparedTree::PreparedTree(const std::vector<int>& parents, StopRequest* stop_request) {
  CallerStop stop(stop_request);
  const int64_t n = static_cast<int64_t>(parents.size());
  as_given_ = prepare_oriented(parents, identity_order(static_cast<int>(n)), stop.check());
  heavy_paths_ = summarise_heavy_paths(as_given_.rightmost_leaf);
  count_work(stop.check(), n);
  if (has_single_root(parents)) {
    std::vector<int> order = mirrored_order(parents);
    count_work(stop.check(), n);
    const std::vector<int> mirrored_parents = reordered_parents(parents, order);
    count_work(stop.check(), n);
    mirrored_ = prepare_oriented(mirrored_parents, std::move(order), stop.check());
    has_mirrored_ = true;
  }
}

}  // namespace quorb
