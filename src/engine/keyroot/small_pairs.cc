// The plain loop over keyroot pairs, in the preorder form the full programme
// uses: forests are suffixes x..r of a keyroot's index range, the recurrence
// removes their leftmost root, and keyroots are taken from the deepest up so
// that every subtree distance a table reads was filled by an earlier one.
//
// Most keyroots of wide, shallow trees are leaves, and most keyroot pairs
// pair a leaf with something: tables of one row or column, whose set-up
// costs more than their cells. With whole-number costs, the subtree
// distances those tables give have a closed form (single_node_distances),
// the same for every leaf of one label, so only the pairs of inner keyroots
// are looped over. Real costs keep every keyroot, so that their sums are
// added in the order the full programme adds them.

#include "keyroot/small_pairs.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>
#include <vector>

#include "costs/label_costs.h"

namespace quorb {

namespace {

// Whether the tables of leaf keyroots give way to their closed form.
template <typename Value>
constexpr bool kLeafKeyrootsByFormula = std::is_integral_v<Value>;

// Each node's first child and next sibling, n where it has none: read
// through them, a pass over the nodes takes no branch on the tree's shape,
// which the processor would mispredict.
struct ForestLinks {
  std::vector<int> first_child, next_sibling;
};

// What a thread keeps between small pairs, so that a matrix's pairs allocate
// nothing once the largest has been met.
template <typename Value>
struct SmallPairBuffers {
  std::vector<Value> delete1, insert2, deleted_below1, inserted_below2, least, tree_dist, forest;
  // Label ids in the programme's numbering.
  std::vector<int> labels1, labels2;
  std::vector<int> inner_keyroots1, inner_keyroots2;
  ForestLinks links1, links2;
  std::vector<int> path_parents2, open_nodes;
  // The row of tree_dist that holds each node's subtree distances.
  std::vector<int> row_sources1;
  // first_leaf[id]: the leaf keyroot of label id whose subtree distances
  // were found, or -1; all -1 between pairs.
  std::vector<int> first_leaf;
};

// Out of line, so that the pair's code takes the buffers' address once: in a
// shared library each use of a thread_local's address is a call.
template <typename Value>
[[gnu::noinline]] SmallPairBuffers<Value>& thread_buffers() {
  thread_local SmallPairBuffers<Value> buffers;
  return buffers;
}

// Fills `costs` with a tree's per-node costs in the programme's numbering and
// adds them to `sum`: false once it does not fit in Value. Every value of the
// tables is at most the sum, relabels being capped below.
template <typename Value, class CostOf>
bool oriented_costs(const std::vector<int>& order, CostOf cost_of, std::vector<Value>& costs,
                    double& sum) {
  costs.resize(order.size());
  for (size_t x = 0; x < order.size(); ++x) {
    costs[x] = cost_of(order[x]);
    sum += static_cast<double>(costs[x]);
  }
  return sum <= static_cast<double>(std::numeric_limits<Value>::max());
}

// sums[x]: the summed costs of x's subtree, what deleting or inserting it
// whole costs.
template <typename Value>
void subtree_sums(const std::vector<Value>& costs, const std::vector<int>& rightmost_leaf,
                  std::vector<Value>& sums) {
  const int n = static_cast<int>(costs.size());
  sums.resize(n);
  for (int x = n - 1; x >= 0; --x) {
    Value sum = costs[x];
    for (int child = x + 1; child <= rightmost_leaf[x]; child = rightmost_leaf[child] + 1) {
      sum += sums[child];
    }
    sums[x] = sum;
  }
}

// The keyroots whose tables the loop fills: with the closed form, only those
// that are not leaves; `inner` holds them.
template <typename Value>
const std::vector<int>& looped_keyroots(const PreparedTree::Oriented& tree,
                                        std::vector<int>& inner) {
  if (!kLeafKeyrootsByFormula<Value>) return tree.keyroots;
  inner.clear();
  for (const int k : tree.keyroots) {
    if (tree.rightmost_leaf[k] != k) inner.push_back(k);
  }
  return inner;
}

// parents[v]: v's parent where v is its last child, so that its parent's
// path runs on through v; -1 for the others. `open` holds the ancestors of
// the node at hand.
void path_parents(const std::vector<int>& rightmost_leaf, std::vector<int>& parents,
                  std::vector<int>& open) {
  const int n = static_cast<int>(rightmost_leaf.size());
  parents.assign(n, -1);
  open.clear();
  for (int v = 0; v < n; ++v) {
    while (!open.empty() && rightmost_leaf[open.back()] < v) open.pop_back();
    if (!open.empty() && rightmost_leaf[open.back()] == rightmost_leaf[v]) {
      parents[v] = open.back();
    }
    open.push_back(v);
  }
}

// The caller's label ids of a tree's nodes in the programme's numbering.
void oriented_labels(const std::vector<int>& order, const std::vector<int>& label_ids,
                     std::vector<int>& labels) {
  labels.resize(order.size());
  for (size_t x = 0; x < order.size(); ++x) labels[x] = label_ids[order[x]];
}

// A node other than the root has a next sibling where it is a keyroot.
void link_forests(const PreparedTree::Oriented& tree, ForestLinks& links) {
  const int n = static_cast<int>(tree.order.size());
  links.first_child.resize(n);
  links.next_sibling.assign(n, n);
  for (int v = 0; v < n; ++v) links.first_child[v] = tree.rightmost_leaf[v] > v ? v + 1 : n;
  for (const int k : tree.keyroots) {
    if (k != 0) links.next_sibling[k] = tree.rightmost_leaf[k] + 1;
  }
}

// The distances between one node and every subtree of the other tree, each
// at distances[v * stride]: the subtree's indels beside the node's own
// `indel`, or with the node relabelled into the subtree's cheapest node v'
// in place of v''s indel: sums[v] + min(indel, least over v' of relabel(v') -
// cost[v']). forest_least[v] holds that least value over v's subtree and
// those of its following siblings, so that each node reads its children's
// at once; forest_least[n], for none, is the indel, which bounds them all.
template <typename Value, class Relabel>
void single_node_distances(const ForestLinks& links, const std::vector<Value>& cost,
                           const std::vector<Value>& sums, Value indel, Relabel relabel,
                           std::vector<Value>& forest_least, Value* distances, int64_t stride) {
  const int n = static_cast<int>(cost.size());
  const int* const first_child = links.first_child.data();
  const int* const next_sibling = links.next_sibling.data();
  forest_least.resize(n + 1);
  Value* const least_of = forest_least.data();
  least_of[n] = indel;
  for (int v = n - 1; v >= 0; --v) {
    // Relabelling never costs more than deleting and inserting.
    const Value least = std::min({relabel(v) - cost[v], indel, least_of[first_child[v]]});
    distances[v * stride] = sums[v] + least;
    least_of[v] = std::min(least, least_of[next_sibling[v]]);
  }
}

// One pair's tables in a thread's buffers.
template <typename Value, class Costs>
class SmallPairTables {
 public:
  SmallPairTables(const OrientedPair& pair, const Costs& costs, SmallPairBuffers<Value>& buffers)
      : tree1_(pair.tree1),
        tree2_(pair.tree2),
        costs_(costs),
        buffers_(buffers),
        n1_(static_cast<int>(tree1_.order.size())),
        n2_(static_cast<int>(tree2_.order.size())),
        width_(n2_ + 1),
        leaf1_(tree1_.rightmost_leaf.data()),
        leaf2_(tree2_.rightmost_leaf.data()) {}

  std::optional<Value> distance() {
    double sum = 0;
    if (!oriented_costs(tree1_.order, [&](int x) { return costs_.delete_cost(x); },
                        buffers_.delete1, sum) ||
        !oriented_costs(tree2_.order, [&](int y) { return costs_.insert_cost(y); },
                        buffers_.insert2, sum)) {
      return std::nullopt;
    }
    path_parents(tree2_.rightmost_leaf, buffers_.path_parents2, buffers_.open_nodes);
    path_parent2_ = buffers_.path_parents2.data();
    deleted_ = buffers_.delete1.data();
    inserted_ = buffers_.insert2.data();
    oriented_labels(tree1_.order, costs_.label_ids1, buffers_.labels1);
    oriented_labels(tree2_.order, costs_.label_ids2, buffers_.labels2);
    labels1_ = buffers_.labels1.data();
    labels2_ = buffers_.labels2.data();
    buffers_.tree_dist.resize(static_cast<size_t>(n1_) * n2_);
    buffers_.forest.resize(static_cast<size_t>(n1_ + 1) * width_);
    tree_dist_ = buffers_.tree_dist.data();
    forest_ = buffers_.forest.data();
    buffers_.row_sources1.resize(n1_);
    std::iota(buffers_.row_sources1.begin(), buffers_.row_sources1.end(), 0);
    row_sources1_ = buffers_.row_sources1.data();
    if constexpr (kLeafKeyrootsByFormula<Value>) fill_leaf_keyroots();
    const std::vector<int>& keyroots1 = looped_keyroots<Value>(tree1_, buffers_.inner_keyroots1);
    const std::vector<int>& keyroots2 = looped_keyroots<Value>(tree2_, buffers_.inner_keyroots2);
    for (const int k1 : keyroots1) {
      for (const int k2 : keyroots2) fill_keyroot_pair(k1, k2);
    }
    return tree_dist_[0];
  }

 private:
  Value relabel(int x, int y) const { return costs_.rule.relabel(labels1_[x], labels2_[y]); }

  // The subtree distances of every pair with a leaf keyroot: rows for tree
  // 1's, columns for tree 2's.
  void fill_leaf_keyroots() {
    subtree_sums(buffers_.delete1, tree1_.rightmost_leaf, buffers_.deleted_below1);
    subtree_sums(buffers_.insert2, tree2_.rightmost_leaf, buffers_.inserted_below2);
    link_forests(tree1_, buffers_.links1);
    link_forests(tree2_, buffers_.links2);
    buffers_.first_leaf.resize(costs_.rule.costs().label_count, -1);
    for_each_label(
        tree1_, labels1_,
        [&](int x) {
          single_node_distances(
              buffers_.links2, buffers_.insert2, buffers_.inserted_below2, deleted_[x],
              [&](int y) { return relabel(x, y); }, buffers_.least,
              tree_dist_ + static_cast<int64_t>(x) * n2_, 1);
        },
        [&](int x, int first) { row_sources1_[x] = first; });
    for_each_label(
        tree2_, labels2_,
        [&](int y) {
          single_node_distances(
              buffers_.links1, buffers_.delete1, buffers_.deleted_below1, inserted_[y],
              [&](int x) { return relabel(x, y); }, buffers_.least, tree_dist_ + y, n2_);
        },
        [&](int y, int first) {
          for (int64_t x = 0; x < n1_; ++x) tree_dist_[x * n2_ + y] = tree_dist_[x * n2_ + first];
        });
  }

  // For each leaf keyroot of `tree`: `fill(leaf)` for the first of its
  // label, `repeat(leaf, first)` for the others, whose subtree distances are
  // the first's.
  template <class Fill, class Repeat>
  void for_each_label(const PreparedTree::Oriented& tree, const int* labels, Fill fill,
                      Repeat repeat) {
    std::vector<int>& first_leaf = buffers_.first_leaf;
    for (const int leaf : tree.keyroots) {
      if (tree.rightmost_leaf[leaf] != leaf) continue;
      int& first = first_leaf[labels[leaf]];
      if (first < 0) {
        fill(leaf);
        first = leaf;
      } else {
        repeat(leaf, first);
      }
    }
    for (const int leaf : tree.keyroots) first_leaf[labels[leaf]] = -1;
  }

  // The forest distances of the keyroot pair (k1, k2), and the subtree
  // distances of the nodes on both keyroots' paths. Out of line, so that its
  // row loop has the registers to itself.
  [[gnu::noinline]] void fill_keyroot_pair(int k1, int k2) {
    const int r1 = leaf1_[k1];
    const int r2 = leaf2_[k2];
    Value* const empty_row = forest_ + (r1 + 1) * width_;
    empty_row[r2 + 1] = 0;
    for (int y = r2; y >= k2; --y) empty_row[y] = empty_row[y + 1] + inserted_[y];
    for (int x = r1; x >= k1; --x) {
      const Row row = row_of(x);
      row.cells[r2 + 1] = row.below[r2 + 1] + row.delete_x;
      if (leaf1_[x] == r1) {
        fill_path_row(row, x, k2, r2);
      } else {
        fill_cells(row, r2, k2);
      }
    }
  }

  // What the cells of node x's row read.
  struct Row {
    Value* cells;
    const Value* below;
    // The row of the forest after x's subtree.
    const Value* after;
    // x's subtree distances, or those of the leaf of its label they equal.
    Value* subtree_distances;
    Value delete_x;
  };

  Row row_of(int x) const {
    Value* const cells = forest_ + x * width_;
    return {cells, cells + width_, forest_ + (leaf1_[x] + 1) * width_,
            tree_dist_ + static_cast<int64_t>(row_sources1_[x]) * n2_, deleted_[x]};
  }

  // The cells from y = from down to y = to, none of them on both keyroots'
  // paths: every subtree distance they read is known.
  void fill_cells(const Row& row, int from, int to) const {
    Value right = row.cells[from + 1];
    for (int y = from; y >= to; --y) {
      // The insert last: the row's chain of dependent cells runs through it.
      const Value others = std::min(row.below[y] + row.delete_x,
                                    row.after[leaf2_[y] + 1] + row.subtree_distances[y]);
      right = std::min(right + inserted_[y], others);
      row.cells[y] = right;
    }
  }

  // A row of k1's path: its cells on k2's path find the subtree distance of
  // x and theirs, the others lie between them.
  void fill_path_row(const Row& row, int x, int k2, int r2) const {
    for (int y = r2;; y = path_parent2_[y]) {
      const Value edited =
          std::min(row.below[y] + row.delete_x, row.cells[y + 1] + inserted_[y]);
      // Relabelling never costs more than deleting and inserting.
      const Value relabelled = std::min(relabel(x, y), row.delete_x + inserted_[y]);
      const Value value = std::min(edited, row.below[y + 1] + relabelled);
      row.subtree_distances[y] = value;
      row.cells[y] = value;
      if (y == k2) return;
      fill_cells(row, y - 1, path_parent2_[y] + 1);
    }
  }

  const PreparedTree::Oriented& tree1_;
  const PreparedTree::Oriented& tree2_;
  const Costs& costs_;
  SmallPairBuffers<Value>& buffers_;
  const int n1_;
  const int n2_;
  // tree_dist_[x * n2_ + y]; forest_[x * width_ + y] for the forests x..r1
  // and y..r2 of the keyroot pair at hand, x up to n1_ and y up to n2_.
  const int64_t width_;
  const int* const leaf1_;
  const int* const leaf2_;
  const int* path_parent2_ = nullptr;
  int* row_sources1_ = nullptr;
  const int* labels1_ = nullptr;
  const int* labels2_ = nullptr;
  const Value* deleted_ = nullptr;
  const Value* inserted_ = nullptr;
  Value* tree_dist_ = nullptr;
  Value* forest_ = nullptr;
};

}  // namespace

double pair_cells(const OrientedPair& pair) {
  return static_cast<double>(pair.tree1.keyroot_cells) * pair.tree2.keyroot_cells;
}

template <typename Value, class Costs>
std::optional<Value> compute_small_pair_distance(const OrientedPair& pair, const Costs& costs) {
  return SmallPairTables<Value, Costs>(pair, costs, thread_buffers<Value>()).distance();
}

template std::optional<int> compute_small_pair_distance<int>(const OrientedPair&,
                                                             const RuleNodeCosts<int>&);
template std::optional<double> compute_small_pair_distance<double>(
    const OrientedPair&, const RuleNodeCosts<double>&);

}  // namespace quorb
