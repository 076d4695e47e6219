// Evaluation of one wave of keyroot pairs on freshly started threads.

#ifndef QUORB_ENGINE_KEYROOT_WAVE_WORKERS_H_
#define QUORB_ENGINE_KEYROOT_WAVE_WORKERS_H_

#include <vector>

#include "keyroot/wave_pairs.h"
#include "quorb/details/int_grid.h"
#include "quorb/details/pair_costs.h"
#include "runtime/stop_check.h"

namespace quorb {

// Wave positions splitting the wave into `parts` contiguous runs of nearly
// equal cells (a pair costs the product of its two subtree sizes), each run
// holding at least one pair: run t is [result[t], result[t + 1]). Requires at
// least `parts` pairs.
std::vector<int> divide_by_cells(const WavePairs& pairs, int parts,
                                 const std::vector<int>& rightmost_leaf1,
                                 const std::vector<int>& keyroots1,
                                 const std::vector<int>& rightmost_leaf2,
                                 const std::vector<int>& keyroots2);

// Starts T threads (run_on_threads) and joins them. The workers share out
// runs of divide_by_cells, 16 per worker or one per pair, largest first,
// each taking the next once it has finished one; worker t evaluates in
// forest_buffers[t]. Requires T > 1, at least T pairs, T buffers and every
// lower wave complete. If a thread cannot be started, the threads already
// running share out the rest of the wave and are joined before
// ThreadStartFailure propagates. With a stop control the calling thread polls
// it while the workers run; they stop at their next check, and Stopped
// propagates once all are joined.
// Instantiated for integer and real costs.
template <typename Value>
void run_wave_on_threads(const WavePairs& pairs, int T,
                         const std::vector<int>& rightmost_leaf1,
                         const std::vector<int>& keyroots1,
                         const std::vector<int>& rightmost_leaf2,
                         const std::vector<int>& keyroots2,
                         const BasicPairCosts<Value>& cost_matrix,
                         std::vector<Grid<Value>>& forest_buffers, Grid<Value>& tree_dist,
                         StopControl* control = nullptr);

}  // namespace quorb

#endif  // QUORB_ENGINE_KEYROOT_WAVE_WORKERS_H_
