// Entry points and the preparation of a parent array into the arrays that the
// scheduler and the kernel read.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input_checks.h"
#include "orientation.h"
#include "quorb/tree_edit_distance.h"
#include "wave_scheduler.h"

namespace {

using Matrix = std::vector<std::vector<int>>;

struct PreparedTree {
  std::vector<int> rightmost_leaf;
  std::vector<int> keyroots;
};

PreparedTree prepare_tree(const std::vector<int>& parents) {
  PreparedTree tree;
  tree.rightmost_leaf = compute_rightmost_leaves(build_children(parents));
  tree.keyroots = compute_keyroots(tree.rightmost_leaf);
  return tree;
}

// What both entry functions do before they know their costs: orient and
// prepare the trees, plan the waves, and refuse a call whose pair count or
// working memory cannot be handled before anything large is allocated.
struct PreparedPair {
  quorb::Orientation orientation;
  PreparedTree tree1;
  PreparedTree tree2;
  quorb::WavePlan plan;
};

PreparedPair prepare_pair(const std::vector<int>& parents1,
                          const std::vector<int>& parents2, int num_threads) {
  PreparedPair pair;
  pair.orientation = quorb::choose_orientation(parents1, parents2);
  pair.tree1 = prepare_tree(pair.orientation.parents1);
  pair.tree2 = prepare_tree(pair.orientation.parents2);
  const int n1 = static_cast<int>(parents1.size());
  const int n2 = static_cast<int>(parents2.size());
  quorb::check_pair_count(static_cast<int>(pair.tree1.keyroots.size()),
                          static_cast<int>(pair.tree2.keyroots.size()));
  pair.plan = quorb::plan_waves(pair.tree1.rightmost_leaf, pair.tree1.keyroots,
                                pair.tree2.rightmost_leaf, pair.tree2.keyroots,
                                quorb::worker_count(n1, n2, num_threads));
  quorb::check_footprint(pair.plan.buffers, n1, n2);
  return pair;
}

int run_distance(PreparedPair& pair, const quorb::RelabelCosts& costs) {
  quorb::IntGrid tree_dist(static_cast<int>(pair.tree1.rightmost_leaf.size()),
                           static_cast<int>(pair.tree2.rightmost_leaf.size()), -1,
                           "the subtree distances");
  quorb::parallel_CPU_compute(pair.tree1.rightmost_leaf, pair.tree1.keyroots,
                              pair.tree2.rightmost_leaf, pair.tree2.keyroots, costs,
                              tree_dist, pair.plan);
  return tree_dist.row(0)[0];
}

// The caller's rows in the order of the oriented tree 1.
std::vector<const int*> oriented_rows(const Matrix& matrix, const std::vector<int>& order1) {
  std::vector<const int*> rows;
  rows.reserve(order1.size());
  for (const int node : order1) rows.push_back(matrix[node].data());
  return rows;
}

// One small integer per distinct label, so that relabel costs are integer
// compares rather than string compares.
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
  quorb::check_cost_matrix(cost_matrix, static_cast<int>(labels1.size()),
                           static_cast<int>(labels2.size()));
  PreparedPair pair = prepare_pair(parents1, parents2, num_threads);
  const std::vector<const int*> rows = oriented_rows(cost_matrix, pair.orientation.order1);
  quorb::RelabelCosts costs;
  costs.rows = rows.data();
  costs.columns = pair.orientation.order2.data();
  return run_distance(pair, costs);
}

int compute_tree_edit_distance_uniform(const std::vector<std::string>& labels1,
                                       const std::vector<int>& parents1,
                                       const std::vector<std::string>& labels2,
                                       const std::vector<int>& parents2,
                                       int num_threads) {
  check_trees(labels1, parents1, labels2, parents2);
  PreparedPair pair = prepare_pair(parents1, parents2, num_threads);
  const auto [ids1, ids2] = label_ids(labels1, pair.orientation.order1, labels2,
                                      pair.orientation.order2);
  quorb::RelabelCosts costs;
  costs.label_ids1 = ids1.data();
  costs.label_ids2 = ids2.data();
  return run_distance(pair, costs);
}
