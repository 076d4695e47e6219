// The keyroot programme for small and mid-sized pairs: most pairs of a
// collection of small trees have tables of a few hundred to a few thousand
// cells per keyroot pair, for which the full programme's set-up (orientation
// costs, a plan of waves, grids and cost arrays made anew, a vector kernel
// started per keyroot pair) costs many times what its cells do. Here one
// plain loop fills the tables in buffers the calling thread keeps from one
// pair to the next, and skips the tables of leaf keyroots where it can.

#ifndef QUORB_ENGINE_KEYROOT_SMALL_PAIRS_H_
#define QUORB_ENGINE_KEYROOT_SMALL_PAIRS_H_

#include <optional>

#include "tree/orientation.h"

namespace quorb {

// The pairs the plain loop takes: the product of the two trees' keyroot cells
// in the chosen orientation, which it evaluates, is at most kSmallPairCells.
// Up to kTinyPairCells no other algorithm repays its set-up; beyond, the
// caller runs the loop only where the keyroot programme would run.
inline constexpr double kTinyPairCells = 1 << 12;
inline constexpr double kSmallPairCells = 1 << 20;

// The cells the keyroot programme evaluates for the pair.
double pair_cells(const OrientedPair& pair);

// Whether the loop takes a pair of `cells`: always up to kTinyPairCells, and
// up to kSmallPairCells where keyroot_runs() says that the keyroot programme
// would run, not the path strategy or a bounded search, which may do far
// less work than the loop's cells. keyroot_runs is asked only then.
template <class KeyrootRuns>
bool loop_takes(double cells, KeyrootRuns keyroot_runs) {
  return cells <= kTinyPairCells || (cells <= kSmallPairCells && keyroot_runs());
}

// The distance between the subtrees of node 0 of a small pair. `costs` gives
// delete_cost(x) and insert_cost(y) of Value in the caller's numbering, the
// nodes' label ids label_ids1 and label_ids2 and the rule that relabels
// them. Nothing when the summed deletes and inserts do not fit in Value: the
// caller's full path then says so. Instantiated for the costs a matrix's
// pairs read.
template <typename Value, class Costs>
std::optional<Value> compute_small_pair_distance(const OrientedPair& pair, const Costs& costs);

}  // namespace quorb

#endif  // QUORB_ENGINE_KEYROOT_SMALL_PAIRS_H_
