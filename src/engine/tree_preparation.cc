// Entry points and the preparation of a parent array into the arrays that the
// scheduler and the kernel read.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input_checks.h"
#include "quorb/tree_edit_distance.h"
#include "wave_scheduler.h"

namespace {

using Matrix = std::vector<std::vector<int>>;

struct PreparedTree {
  std::vector<int> rightmost_leaf;
  std::vector<int> keyroots;
};

PreparedTree prepare_tree(const std::vector<int>& parents) {
  const Matrix children = build_children(parents);
  PreparedTree tree;
  tree.rightmost_leaf = compute_rightmost_leaves(children);
  tree.keyroots = compute_keyroots(tree.rightmost_leaf);
  return tree;
}

// The trees as they enter the computation: as given, or both mirrored (every
// child list reversed and renumbered in preorder), which leaves the distance
// unchanged. order[new index] is the caller's index of that node.
struct Orientation {
  bool mirrored = false;
  std::vector<int> parents1, parents2;
  std::vector<int> order1, order2;
};

// Sums of the subtree sizes of a single-rooted tree's keyroots, as given and
// mirrored: each pair of keyroots costs the product of their subtree sizes, so
// the products of these sums are the cells the two orientations evaluate.
std::pair<int64_t, int64_t> keyroot_size_sums(const std::vector<int>& parents) {
  const int n = static_cast<int>(parents.size());
  std::vector<int64_t> size(n, 1);
  std::vector<int> first_child(n, -1), last_child(n, -1);
  for (int i = n - 1; i > 0; --i) {
    size[parents[i]] += size[i];
    first_child[parents[i]] = i;
    if (last_child[parents[i]] == -1) last_child[parents[i]] = i;
  }
  int64_t as_given = size[0], mirrored = size[0];
  for (int i = 1; i < n; ++i) {
    if (i != last_child[parents[i]]) as_given += size[i];
    if (i != first_child[parents[i]]) mirrored += size[i];
  }
  return {as_given, mirrored};
}

bool has_single_root(const std::vector<int>& parents) {
  return std::count_if(parents.begin(), parents.end(), [](int p) { return p < 0; }) == 1;
}

std::vector<int> identity_order(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  return order;
}

// The preorder of the mirror image: children visited last to first.
std::vector<int> mirrored_order(const std::vector<int>& parents) {
  const Matrix children = build_children(parents);
  std::vector<int> order;
  order.reserve(parents.size());
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    order.push_back(node);
    stack.insert(stack.end(), children[node].begin(), children[node].end());
  }
  return order;
}

std::vector<int> reordered_parents(const std::vector<int>& parents,
                                   const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  std::vector<int> new_index(n);
  for (int i = 0; i < n; ++i) new_index[order[i]] = i;
  std::vector<int> result(n, -1);
  for (int i = 1; i < n; ++i) result[i] = new_index[parents[order[i]]];
  return result;
}

Orientation choose_orientation(const std::vector<int>& parents1,
                               const std::vector<int>& parents2) {
  Orientation o;
  if (has_single_root(parents1) && has_single_root(parents2)) {
    const auto [given1, mirrored1] = keyroot_size_sums(parents1);
    const auto [given2, mirrored2] = keyroot_size_sums(parents2);
    // Compared in floating point: the products can exceed 64 bits.
    o.mirrored = static_cast<double>(mirrored1) * mirrored2 <
                 static_cast<double>(given1) * given2;
  }
  if (o.mirrored) {
    o.order1 = mirrored_order(parents1);
    o.order2 = mirrored_order(parents2);
    o.parents1 = reordered_parents(parents1, o.order1);
    o.parents2 = reordered_parents(parents2, o.order2);
  } else {
    o.order1 = identity_order(static_cast<int>(parents1.size()));
    o.order2 = identity_order(static_cast<int>(parents2.size()));
    o.parents1 = parents1;
    o.parents2 = parents2;
  }
  return o;
}

Matrix reordered_matrix(const Matrix& matrix, const std::vector<int>& order1,
                        const std::vector<int>& order2) {
  const int n1 = static_cast<int>(order1.size());
  const int n2 = static_cast<int>(order2.size());
  Matrix result(n1, std::vector<int>(n2));
  for (int x = 0; x < n1; ++x) {
    const std::vector<int>& source = matrix[order1[x]];
    for (int y = 0; y < n2; ++y) result[x][y] = source[order2[y]];
  }
  return result;
}

// One small integer per distinct label, so that the n1 x n2 comparisons are
// integer compares rather than string compares.
std::pair<std::vector<int>, std::vector<int>> label_ids(
    const std::vector<std::string>& labels1, const std::vector<int>& order1,
    const std::vector<std::string>& labels2, const std::vector<int>& order2) {
  std::unordered_map<std::string_view, int> ids;
  const auto ids_of = [&ids](const std::vector<std::string>& labels,
                             const std::vector<int>& order) {
    std::vector<int> result;
    result.reserve(order.size());
    for (const int node : order) {
      result.push_back(ids.emplace(labels[node], static_cast<int>(ids.size())).first->second);
    }
    return result;
  };
  std::vector<int> ids1 = ids_of(labels1, order1);
  std::vector<int> ids2 = ids_of(labels2, order2);
  return {std::move(ids1), std::move(ids2)};
}

Matrix build_uniform_cost_matrix(const std::vector<int>& ids1,
                                 const std::vector<int>& ids2) {
  const int n1 = static_cast<int>(ids1.size());
  const int n2 = static_cast<int>(ids2.size());
  Matrix costs(n1, std::vector<int>(n2, 0));
  for (int x = 0; x < n1; ++x) {
    int* const row = costs[x].data();
    for (int y = 0; y < n2; ++y) row[y] = ids1[x] != ids2[y];
  }
  return costs;
}

// Refuses, before the large allocations, a computation whose pair count or
// working memory cannot be handled.
void check_resources(const PreparedTree& tree1, const PreparedTree& tree2, int n1,
                     int n2, int num_threads, int extra_matrices) {
  const int K1 = static_cast<int>(tree1.keyroots.size());
  const int K2 = static_cast<int>(tree2.keyroots.size());
  quorb::check_pair_count(K1, K2);
  quorb::check_footprint(quorb::worker_count(n1, n2, num_threads), n1, n2, K1, K2,
                         extra_matrices);
}

int run_distance(PreparedTree& tree1, PreparedTree& tree2,
                 const Matrix& cost_matrix, int n1, int n2, int num_threads) {
  Matrix tree_dist(n1, std::vector<int>(n2, -1));
  quorb::parallel_CPU_compute(tree1.rightmost_leaf, tree1.keyroots,
                              tree2.rightmost_leaf, tree2.keyroots, cost_matrix,
                              tree_dist, n1, n2, num_threads);
  return tree_dist[0][0];
}

void check_trees(const std::vector<std::string>& labels1,
                 const std::vector<int>& parents1,
                 const std::vector<std::string>& labels2,
                 const std::vector<int>& parents2) {
  quorb::check_tree(labels1, parents1, 1);
  quorb::check_tree(labels2, parents2, 2);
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
  check_trees(labels1, parents1, labels2, parents2);
  const int n1 = static_cast<int>(labels1.size());
  const int n2 = static_cast<int>(labels2.size());
  quorb::check_cost_matrix(cost_matrix, n1, n2);
  const Orientation o = choose_orientation(parents1, parents2);
  PreparedTree tree1 = prepare_tree(o.parents1);
  PreparedTree tree2 = prepare_tree(o.parents2);
  check_resources(tree1, tree2, n1, n2, num_threads, o.mirrored ? 1 : 0);
  if (!o.mirrored) {
    return run_distance(tree1, tree2, cost_matrix, n1, n2, num_threads);
  }
  return run_distance(tree1, tree2, reordered_matrix(cost_matrix, o.order1, o.order2),
                      n1, n2, num_threads);
}

int compute_tree_edit_distance_uniform(const std::vector<std::string>& labels1,
                                       const std::vector<int>& parents1,
                                       const std::vector<std::string>& labels2,
                                       const std::vector<int>& parents2,
                                       int num_threads) {
  check_trees(labels1, parents1, labels2, parents2);
  const int n1 = static_cast<int>(labels1.size());
  const int n2 = static_cast<int>(labels2.size());
  const Orientation o = choose_orientation(parents1, parents2);
  PreparedTree tree1 = prepare_tree(o.parents1);
  PreparedTree tree2 = prepare_tree(o.parents2);
  check_resources(tree1, tree2, n1, n2, num_threads, 1);
  const auto [ids1, ids2] = label_ids(labels1, o.order1, labels2, o.order2);
  return run_distance(tree1, tree2, build_uniform_cost_matrix(ids1, ids2), n1, n2,
                      num_threads);
}
