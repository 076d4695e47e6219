// The scans of the path strategy: for every heavy path of F, from the
// deepest up, the slices of forest distances to G's forests, filled by
// running minima.

#ifndef QUORB_ENGINE_PATH_PATH_SCANS_H_
#define QUORB_ENGINE_PATH_PATH_SCANS_H_

#include <vector>

#include "path/heavy_paths.h"
#include "quorb/details/int_grid.h"
#include "quorb/details/pair_costs.h"
#include "runtime/stop_check.h"

namespace quorb {

// The threads worth starting, at most `threads`, for F's longest path
// against G of m nodes: one where no path has the cells to share.
int path_threads(const Shape& f, int m, int threads);

// The slices the scans on `threads` threads fill (two on one thread), and
// the run tables they keep.
int path_slices(int threads);
int path_run_tables(int threads);

// The distance between every subtree of F (rows) and every subtree of G
// (columns), with `costs` those of the pair as tree 1 and tree 2 and
// `deleted1` and `inserted2` their delete and insert costs node by node;
// `swapped` when F is tree 2. Long paths run on up to `threads` threads, in
// path_slices(threads) slices, which are freed on return.
// Instantiated for integer and real costs.
template <typename Value>
Grid<Value> scan_heavy_paths(const Shape& f, const Shape& g, const BasicPairCosts<Value>& costs,
                             const std::vector<Value>& deleted1,
                             const std::vector<Value>& inserted2, bool swapped, int threads,
                             CallerStop& stop);

}  // namespace quorb

#endif  // QUORB_ENGINE_PATH_PATH_SCANS_H_
