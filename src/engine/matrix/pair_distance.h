// The distance of one pair of a matrix's trees under a cut-off: the one
// function every stage over many pairs (the pool, joins, nearest neighbours)
// runs for a pair, so that a faster algorithm for pairs within the cut-off
// reaches all of them at once.

#ifndef QUORB_ENGINE_MATRIX_PAIR_DISTANCE_H_
#define QUORB_ENGINE_MATRIX_PAIR_DISTANCE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "costs/lower_bounds.h"
#include "matrix/matrix_costs.h"
#include "quorb/matrix.h"
#include "quorb/stop.h"
#include "runtime/stop_check.h"

namespace quorb {

// A cut-off as the whole bound compute_distance takes: the least at or above
// it (real cut-offs fall between), or kNoBound when there is none or it is too
// large to make a band of.
template <typename Value>
int whole_bound(Value cut);

// Whether two trees are equal in labels and shape.
bool equal_trees(const MatrixTree& tree1, const MatrixTree& tree2);

// What a pair distance knows of the lower bounds: nothing (a cut-off never
// spares a pair its computation), the bounds it checks on every pair before
// computing, or that its caller has checked bounds of its own on every pair
// (a join's filters).
enum class PairBounds { kNone, kChecked, kCheckedByCaller };

// Instantiated for integer and real costs.
template <typename Value>
class PairDistance {
 public:
  // Counts each tree's nodes as work for `stop` (null for none) as it
  // summarises them for the bounds.
  PairDistance(const BasicMatrixTrees<Value>& trees, const MatrixCosts<Value>& costs,
               PairBounds bounds, StopCheck* stop = nullptr);

  // The entry's distance, or cut + 1 when cut >= 0 and the distance exceeds
  // it; a pair whose lower bound exceeds the cut is not computed, nor one of
  // two equal trees where a label into itself costs nothing. Under a cut-off
  // the pair is verified by whichever algorithm is predicted cheaper, the
  // bounded programme or an unbounded one, exact up to whole_bound(cut). Runs on up to
  // `threads` threads and stops (Stopped) when `stop` asks.
  Value operator()(const MatrixEntry& entry, Value cut, int threads, StopRequest* stop) const;

  // The lower bound of costs/lower_bounds.h; needs PairBounds::kChecked.
  BoundSum<Value> lower_bound(const MatrixEntry& entry) const;

 private:
  // The distance by the plain loop for small pairs, nothing for the others
  // (or where the costs' sums need the full path's check).
  std::optional<Value> small_pair_distance(const MatrixTree& row, const MatrixTree& column,
                                           Value cut) const;
  // The distance by the algorithm the pair's choice names, uncapped.
  Value full_distance(const MatrixEntry& entry, Value cut, BoundSum<Value> bound, int threads,
                      StopRequest* stop) const;

  const BasicMatrixTrees<Value>& trees_;
  const MatrixCosts<Value>& costs_;
  const bool zero_diagonal_;
  const PairBounds bounds_;
  std::vector<BasicBoundSummary<Value>> bounds1_;
  std::vector<BasicBoundSummary<Value>> bounds2_;
};

}  // namespace quorb

#endif  // QUORB_ENGINE_MATRIX_PAIR_DISTANCE_H_
