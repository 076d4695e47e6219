/*
 * Builds the cost state a matrix's pool reads for one call. It checks every row and column tree's
 * label ids, gathers each tree's distinct labels, and checks that one pair relabel table per
 * worker fits in memory. The comma expression in the rows_ initializer runs the label check before
 * any TreeLabels is built.
 */
#include "matrix/matrix_costs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/input_checks.h"

namespace quorb {

namespace {

void check_side_label_ids(const std::vector<MatrixTree>& side, int label_count,
                          const std::string& name) {
  for (size_t t = 0; t < side.size(); ++t) {
    // The tree's index goes into the error's name, so a bad tree is reported as, say, "row tree
    // 3".
    check_label_ids(side[t].label_ids, side[t].tree->size(), label_count,
                    name + " " + std::to_string(t));
  }
}

std::vector<TreeLabels> side_labels(const std::vector<MatrixTree>& side, StopCheck* stop) {
  std::vector<TreeLabels> labels;
  labels.reserve(side.size());
  for (const MatrixTree& tree : side) {
    labels.emplace_back(tree.label_ids);
    // Each tree counts its label id count as work, so a stop request can end a long pass over many
    // trees.
    count_work(stop, static_cast<int64_t>(tree.label_ids.size()));
  }
  return labels;
}

// The largest distinct-label count on one side, 0 for an empty side; the pair tables are sized for
// it.
size_t most_distinct(const std::vector<TreeLabels>& side) {
  size_t most = 0;
  for (const TreeLabels& tree : side) most = std::max(most, tree.distinct.size());
  return most;
}

}  // namespace

template <typename Value>
void check_matrix_label_ids(const BasicMatrixTrees<Value>& trees) {
  check_side_label_ids(trees.rows, trees.costs.label_count, "row tree");
  check_side_label_ids(trees.columns, trees.costs.label_count, "column tree");
}

template <typename Value>
MatrixCosts<Value>::MatrixCosts(const BasicMatrixTrees<Value>& trees, int workers,
                                StopCheck* stop)
    : rule_(trees.costs),
      rows_((check_matrix_label_ids(trees), side_labels(trees.rows, stop))),
      columns_(side_labels(trees.columns, stop)) {
  // At least one table is counted even when workers is 0 or negative; with 4 workers the check
  // asks for 4 times table_bytes of the largest row and column counts.
  if (rule_.has_entries()) {
    check_working_memory(
        std::max(workers, 1) * BasicPairLabelCosts<Value>::table_bytes(most_distinct(rows_),
                                                                       most_distinct(columns_)),
        "the relabel tables of the pairs the workers run at once");
  }
}

template void check_matrix_label_ids(const MatrixTrees&);
template void check_matrix_label_ids(const RealMatrixTrees&);
template class MatrixCosts<int>;
template class MatrixCosts<double>;

}  // namespace quorb
