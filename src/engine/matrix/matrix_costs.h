// A matrix's costs as its pool reads them: the rule indexed once per call, and
// each tree's distinct labels, from which a worker builds the costs of the
// pair it runs.

#ifndef QUORB_ENGINE_MATRIX_MATRIX_COSTS_H_
#define QUORB_ENGINE_MATRIX_MATRIX_COSTS_H_

#include <vector>

#include "costs/label_costs.h"
#include "quorb/matrix.h"
#include "runtime/stop_check.h"

namespace quorb {

// Throws std::invalid_argument unless every tree's label ids fit its size
// and the costs, naming the tree ("row tree 3").
template <typename Value>
void check_matrix_label_ids(const BasicMatrixTrees<Value>& trees);

template <typename Value>
class MatrixCosts {
 public:
  // Checks the costs and every tree's label ids, and that the index and one
  // pair table per worker fit in memory; counts each tree's nodes as work
  // for `stop` (null for none).
  MatrixCosts(const BasicMatrixTrees<Value>& trees, int workers, StopCheck* stop = nullptr);

  const BasicLabelCostRule<Value>& rule() const { return rule_; }
  BasicPairLabelCosts<Value> pair(const MatrixEntry& entry) const {
    return BasicPairLabelCosts<Value>(rule_, rows_[entry.row], columns_[entry.column]);
  }

 private:
  BasicLabelCostRule<Value> rule_;
  std::vector<TreeLabels> rows_;
  std::vector<TreeLabels> columns_;
};

}  // namespace quorb

#endif  // QUORB_ENGINE_MATRIX_MATRIX_COSTS_H_
