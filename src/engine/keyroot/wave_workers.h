// Evaluation of the waves of keyroot pairs on worker threads.

#ifndef QUORB_ENGINE_KEYROOT_WAVE_WORKERS_H_
#define QUORB_ENGINE_KEYROOT_WAVE_WORKERS_H_

#include <vector>

#include "keyroot/wave_pairs.h"
#include "quorb/details/int_grid.h"
#include "quorb/details/pair_costs.h"
#include "quorb/details/wave_plan.h"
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

// Evaluates waves first_wave to plan.waves - 1 on plan.workers threads
// (run_on_threads), started once for all of them and joined before it
// returns: starting threads for every wave would cost each wave the time a
// thread takes to start and to reach its core. Each wave is shared out in
// runs of divide_by_cells, 16 per worker or one per pair, largest first, a
// worker taking the next once it has finished one; worker t evaluates in
// forest_buffers[t]. A wave starts once every worker has finished the one
// before. Requires plan.workers > 1, as many buffers and every wave before
// first_wave complete. If a thread cannot be started, or a worker fails, the
// running workers finish their chunks and are joined before the failure
// (ThreadStartFailure for a start) propagates. With a stop control the
// calling thread polls it while the workers run; they stop at their next
// check, and Stopped propagates once all are joined.
// Instantiated for integer and real costs.
template <typename Value>
void run_waves_on_threads(int first_wave, const WavePlan& plan,
                          const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const BasicPairCosts<Value>& cost_matrix,
                          std::vector<Grid<Value>>& forest_buffers, Grid<Value>& tree_dist,
                          StopControl* control = nullptr);

}  // namespace quorb

#endif  // QUORB_ENGINE_KEYROOT_WAVE_WORKERS_H_
