// Which entries of a matrix are computed: every one between queries and
// choices; within one corpus, one triangle where the costs are symmetric and
// none of a diagonal that is all 0.

#include <cstdint>
#include <utility>
#include <vector>

#include "matrix/matrix_costs.h"
#include "matrix/pair_distance.h"
#include "matrix/pair_pool.h"
#include "quorb/matrix.h"
#include "runtime/memory_limits.h"
#include "runtime/stop_check.h"

namespace quorb {

namespace {

// With one_triangle, j starts at i, so each unordered pair appears once with row <= column;
// with_diagonal decides whether i == j is kept.
std::vector<MatrixEntry> pairwise_entries(int n, bool one_triangle, bool with_diagonal) {
  std::vector<MatrixEntry> entries;
  // The reserve covers the diagonal even when it is skipped: n = 4 in one triangle reserves 10
  // slots, of which 6 are used without the diagonal.
  const int64_t pairs = one_triangle ? int64_t{n} * (n + 1) / 2 : int64_t{n} * n;
  reserve_named(entries, static_cast<size_t>(pairs), "the matrix's list of pairs");
  for (int i = 0; i < n; ++i) {
    for (int j = one_triangle ? i : 0; j < n; ++j) {
      if (i != j || with_diagonal) entries.push_back({i, j});
    }
  }
  return entries;
}

}  // namespace

template <typename Value>
void compute_cdist(const BasicMatrixTrees<Value>& trees,
                   const BasicPairPoolOptions<Value>& options, Value* matrix,
                   StopRequest* stop_request, Progress* progress) {
  const int rows = static_cast<int>(trees.rows.size());
  const int columns = static_cast<int>(trees.columns.size());
  std::vector<MatrixEntry> entries;
  // The product is taken in size_t so that rows * columns does not overflow int; every row meets
  // every column, row by row.
  reserve_named(entries, static_cast<size_t>(rows) * columns, "the matrix's list of pairs");
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) entries.push_back({i, j});
  }
  compute_matrix(trees, std::move(entries), options, matrix, stop_request, progress);
}

template <typename Value>
void compute_pairwise(const BasicMatrixTrees<Value>& trees, BasicPairPoolOptions<Value> options,
                      Value* matrix, StopRequest* stop_request, Progress* progress) {
  CallerStop stop(stop_request);
  const MatrixCosts<Value> costs(trees, options.workers, stop.check());
  const int n = static_cast<int>(trees.rows.size());
  // The diagonal is left out only when the rule makes a label into itself cost nothing, since a
  // tree against itself then has distance 0.
  const bool with_diagonal = !costs.rule().zero_diagonal();
  // A triangle is computed only for symmetric costs, and the same flag goes to the sink.
  options.mirror = costs.rule().symmetric();
  if (!with_diagonal) {
    // These cells are written here because the skipped diagonal never reaches the pool; i is
    // int64_t so that i * n does not overflow.
    for (int64_t i = 0; i < n; ++i) matrix[i * n + i] = 0;
  }
  // Bound summaries are built only when a cut-off is set; without one, every pair is computed in
  // full.
  const PairDistance<Value> pair_distance(
      trees, costs, options.max_distance >= 0 ? PairBounds::kChecked : PairBounds::kNone,
      stop.check());
  // The sink's row stride is the column count.
  MatrixSink<Value> sink(matrix, trees.columns.size(), options.mirror);
  run_pair_pool(trees, pair_distance, pairwise_entries(n, options.mirror, with_diagonal), options,
                sink, stop_request, progress);
}

template <typename Value>
bool symmetric_costs(const BasicLabelCosts<Value>& costs) {
  // A rule is built from the costs only to ask whether they are symmetric.
  return BasicLabelCostRule<Value>(costs).symmetric();
}

template void compute_cdist(const MatrixTrees&, const PairPoolOptions&, int*, StopRequest*,
                            Progress*);
template void compute_cdist(const RealMatrixTrees&, const RealPairPoolOptions&, double*,
                            StopRequest*, Progress*);
template void compute_pairwise(const MatrixTrees&, PairPoolOptions, int*, StopRequest*,
                               Progress*);
template void compute_pairwise(const RealMatrixTrees&, RealPairPoolOptions, double*,
                               StopRequest*, Progress*);
template bool symmetric_costs(const LabelCosts&);
template bool symmetric_costs(const RealLabelCosts&);

}  // namespace quorb
