// Evaluation of one wave of keyroot pairs on freshly started threads.

#ifndef QUORB_ENGINE_WAVE_WORKERS_H_
#define QUORB_ENGINE_WAVE_WORKERS_H_

#include <functional>
#include <thread>
#include <vector>

#include "wave_pairs.h"

namespace quorb {

// Starts T threads and joins them in index order. Worker t evaluates, in
// forest_buffers[t], the ceil((s - t) / T) wave positions that follow those
// of workers 0 to t - 1, s being the number of pairs. Requires T > 1, at
// least T pairs and every lower wave complete. If a thread cannot be started,
// the threads already running are joined before the failure propagates.
void run_wave_on_threads(const WavePairs& pairs, int T,
                         const std::vector<int>& rightmost_leaf1,
                         const std::vector<int>& keyroots1,
                         const std::vector<int>& rightmost_leaf2,
                         const std::vector<int>& keyroots2,
                         const std::vector<std::vector<int>>& cost_matrix,
                         std::vector<std::vector<std::vector<int>>>& forest_buffers,
                         std::vector<std::vector<int>>& tree_dist);

// How run_wave_on_threads starts a worker thread. Only the engine's tests
// replace it (to count starts or make one fail), and only while no
// computation runs.
using ThreadStarter = std::thread (*)(std::function<void()> task);
std::thread start_standard_thread(std::function<void()> task);
extern ThreadStarter thread_starter;

}  // namespace quorb

#endif  // QUORB_ENGINE_WAVE_WORKERS_H_
