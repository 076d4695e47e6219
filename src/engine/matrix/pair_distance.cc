/*
 * Computes one matrix entry's distance under an optional cut-off. When bounds are checked, the
 * constructor summarises every row tree with the delete costs and every column tree with the
 * insert costs. operator() then tries, in order, the lower-bound test, the equal-tree shortcut,
 * the plain loop for small pairs and the full compute_distance path, and it caps any result at cut
 * + 1. The class holds references to the trees and the costs, so both must outlive it.
 */
#include "matrix/pair_distance.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bounded/bounded_distance.h"
#include "keyroot/small_pairs.h"
#include "pair_choice.h"
#include "quorb/distance.h"
#include "runtime/memory_limits.h"

namespace quorb {

namespace {

template <typename Value>
std::vector<BasicBoundSummary<Value>> summaries(const std::vector<MatrixTree>& side,
                                                const std::vector<Value>& per_id_indel,
                                                StopCheck* stop) {
  std::vector<BasicBoundSummary<Value>> result;
  reserve_named(result, side.size(), "the trees' lower-bound summaries");
  for (const MatrixTree& tree : side) {
    result.push_back(summarise_for_bounds(tree.label_ids, per_id_indel));
    // Each tree's label id count is counted as work for the stop check, as in the cost pass.
    count_work(stop, static_cast<int64_t>(tree.label_ids.size()));
  }
  return result;
}

}  // namespace

template <typename Value>
int whole_bound(Value cut) {
  // A negative cut means no cut-off. For example, cut 2.3 gives 3, cut 4 gives 4, and a cut whose
  // ceiling passes largest_bound<int>() gives kNoBound.
  if (cut < 0 || std::ceil(cut) > largest_bound<int>()) return kNoBound;
  return static_cast<int>(std::ceil(cut));
}

template <typename Value>
PairDistance<Value>::PairDistance(const BasicMatrixTrees<Value>& trees,
                                  const MatrixCosts<Value>& costs, PairBounds bounds,
                                  StopCheck* stop)
    : trees_(trees),
      costs_(costs),
      zero_diagonal_(costs.rule().zero_diagonal()),
      bounds_(bounds) {
  // Under kNone or kCheckedByCaller both summary vectors stay empty, so lower_bound must not be
  // called for them.
  if (bounds == PairBounds::kChecked) {
    bounds1_ = summaries(trees.rows, trees.costs.delete_costs, stop);
    bounds2_ = summaries(trees.columns, trees.costs.insert_costs, stop);
  }
}

template <typename Value>
BoundSum<Value> PairDistance<Value>::lower_bound(const MatrixEntry& entry) const {
  return quorb::lower_bound(bounds1_[entry.row], bounds2_[entry.column], trees_.costs);
}

bool equal_trees(const MatrixTree& tree1, const MatrixTree& tree2) {
  // Shape is compared through the given tree's rightmost_leaf arrays, and labels through the id
  // lists.
  return tree1.label_ids == tree2.label_ids &&
         tree1.tree->as_given().rightmost_leaf == tree2.tree->as_given().rightmost_leaf;
}

template <typename Value>
Value PairDistance<Value>::operator()(const MatrixEntry& entry, Value cut, int threads,
                                      StopRequest* stop) const {
  // A bound the caller checked is not worth finding again: the choice of
  // algorithm under a cut-off needs none.
  const BoundSum<Value> bound = bounds_ == PairBounds::kChecked ? lower_bound(entry) : 0;
  // For example, with cut 5 and bound 7 the pair returns 6 without being computed; with cut < 0
  // this test never fires.
  if (cut >= 0 && bound > cut) return cut + 1;
  const MatrixTree& row = trees_.rows[entry.row];
  const MatrixTree& column = trees_.columns[entry.column];
  // This is exact because identical trees under a zero-cost self relabel have distance 0.
  if (zero_diagonal_ && equal_trees(row, column)) return 0;
  const std::optional<Value> small = small_pair_distance(row, column, cut);
  const Value distance = small ? *small : full_distance(entry, cut, bound, threads, stop);
  // For example, a distance of 9 under cut 5 returns 6, so every result above the cut reads the
  // same.
  return cut >= 0 && distance > cut ? cut + 1 : distance;
}

template <typename Value>
std::optional<Value> PairDistance<Value>::small_pair_distance(const MatrixTree& row,
                                                              const MatrixTree& column,
                                                              Value cut) const {
  const OrientedPair pair = choose_orientation(*row.tree, *column.tree);
  // The small loop is used only when loop_takes accepts the pair's cell count along with a check
  // that compute_distance would choose the keyroot algorithm under this cut.
  const bool taken = loop_takes(pair_cells(pair), [&] {
    return choose_algorithm(*row.tree, *column.tree, whole_bound(cut)) == Algorithm::kKeyroot;
  });
  if (!taken) return std::nullopt;
  // Node costs come straight from the rule and both label id lists, so no pair table is built on
  // this path.
  return compute_small_pair_distance<Value>(
      pair, RuleNodeCosts<Value>{costs_.rule(), row.label_ids, column.label_ids});
}

template <typename Value>
Value PairDistance<Value>::full_distance(const MatrixEntry& entry, Value cut,
                                         BoundSum<Value> bound, int threads,
                                         StopRequest* stop) const {
  // The pair's relabel table is built only here, on the full path.
  const BasicPairLabelCosts<Value> costs = costs_.pair(entry);
  const PreparedTree& tree1 = *trees_.rows[entry.row].tree;
  const PreparedTree& tree2 = *trees_.columns[entry.column].tree;
  // Without bounds the algorithm is chosen automatically; otherwise the lower bound found in
  // operator() (0 under kCheckedByCaller) goes to compute_distance_above as a double.
  if (bounds_ == PairBounds::kNone) {
    return compute_distance(tree1, tree2, costs.node_costs(), threads, stop, Algorithm::kAuto,
                            whole_bound(cut));
  }
  return compute_distance_above(tree1, tree2, costs.node_costs(), threads, stop,
                                whole_bound(cut), static_cast<double>(bound));
}

template int whole_bound(int cut);
template int whole_bound(double cut);
template class PairDistance<int>;
template class PairDistance<double>;

}  // namespace quorb
