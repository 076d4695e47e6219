// Entry points and the preparation of a parent array into the arrays that the
// scheduler and the kernel read.

#include <string>
#include <vector>

#include "quorb/tree_edit_distance.h"

namespace {

struct PreparedTree {
  std::vector<int> rightmost_leaf;
  std::vector<int> keyroots;
};

PreparedTree prepare_tree(const std::vector<int>& parents) {
  const std::vector<std::vector<int>> children = build_children(parents);
  PreparedTree tree;
  tree.rightmost_leaf = compute_rightmost_leaves(children);
  tree.keyroots = compute_keyroots(tree.rightmost_leaf);
  return tree;
}

std::vector<std::vector<int>> build_uniform_cost_matrix(
    const std::vector<std::string>& labels1,
    const std::vector<std::string>& labels2) {
  const int n1 = static_cast<int>(labels1.size());
  const int n2 = static_cast<int>(labels2.size());
  std::vector<std::vector<int>> costs(n1, std::vector<int>(n2, 0));
  for (int x = 0; x < n1; ++x) {
    for (int y = 0; y < n2; ++y) {
      costs[x][y] = labels1[x] == labels2[y] ? 0 : 1;
    }
  }
  return costs;
}

int run_distance(PreparedTree& tree1, PreparedTree& tree2,
                 const std::vector<std::vector<int>>& cost_matrix, int n1,
                 int n2, int num_threads) {
  std::vector<std::vector<int>> tree_dist(n1, std::vector<int>(n2, -1));
  quorb::parallel_CPU_compute(tree1.rightmost_leaf, tree1.keyroots,
                              tree2.rightmost_leaf, tree2.keyroots, cost_matrix,
                              tree_dist, n1, n2, num_threads);
  return tree_dist[0][0];
}

}  // namespace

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

int compute_tree_edit_distance(const std::vector<std::string>& labels1,
                               const std::vector<int>& parents1,
                               const std::vector<std::string>& labels2,
                               const std::vector<int>& parents2,
                               const std::vector<std::vector<int>>& cost_matrix,
                               int num_threads) {
  PreparedTree tree1 = prepare_tree(parents1);
  PreparedTree tree2 = prepare_tree(parents2);
  const int n1 = static_cast<int>(labels1.size());
  const int n2 = static_cast<int>(labels2.size());
  return run_distance(tree1, tree2, cost_matrix, n1, n2, num_threads);
}

int compute_tree_edit_distance_uniform(const std::vector<std::string>& labels1,
                                       const std::vector<int>& parents1,
                                       const std::vector<std::string>& labels2,
                                       const std::vector<int>& parents2,
                                       int num_threads) {
  PreparedTree tree1 = prepare_tree(parents1);
  PreparedTree tree2 = prepare_tree(parents2);
  const int n1 = static_cast<int>(labels1.size());
  const int n2 = static_cast<int>(labels2.size());
  const std::vector<std::vector<int>> costs =
      build_uniform_cost_matrix(labels1, labels2);
  return run_distance(tree1, tree2, costs, n1, n2, num_threads);
}
