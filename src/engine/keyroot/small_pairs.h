// The keyroot programme for small pairs: most pairs of a collection of small
// trees have tables of a few hundred cells, for which the full programme's
// set-up (orientation costs, a plan of waves, grids and cost arrays made anew)
// costs many times what its cells do. Here one plain loop fills the tables in
// buffers the calling thread keeps from one pair to the next.

#ifndef QUORB_ENGINE_KEYROOT_SMALL_PAIRS_H_
#define QUORB_ENGINE_KEYROOT_SMALL_PAIRS_H_

#include <optional>

#include "tree/orientation.h"

namespace quorb {

// The pairs the plain loop takes: the product of the two trees' keyroot cells
// in the chosen orientation, which it evaluates, is at most this.
inline constexpr double kSmallPairCells = 1 << 20;

bool is_small_pair(const OrientedPair& pair);

// The distance between the subtrees of node 0 of a small pair. `costs` gives
// delete_cost(x), insert_cost(y) and relabel(x, y) of Value in the caller's
// numbering. Nothing when the summed deletes and inserts do not fit in Value:
// the caller's full path then says so. Instantiated for the costs a matrix's
// pairs read.
template <typename Value, class Costs>
std::optional<Value> compute_small_pair_distance(const OrientedPair& pair, const Costs& costs);

}  // namespace quorb

#endif  // QUORB_ENGINE_KEYROOT_SMALL_PAIRS_H_
