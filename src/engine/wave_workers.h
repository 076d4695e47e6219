// Evaluation of one wave of keyroot pairs on freshly started threads.

#ifndef QUORB_ENGINE_WAVE_WORKERS_H_
#define QUORB_ENGINE_WAVE_WORKERS_H_

#include <functional>
#include <thread>
#include <vector>

namespace quorb {

// Starts T threads, worker t evaluating bucket positions t, t + T, t + 2T, ...
// in forest_buffers[t], and joins them in index order. Requires T > 1, at
// least T pairs in the bucket and every lower wave complete. If a thread
// cannot be started, the threads already running are joined before the
// failure propagates.
void run_wave_on_threads(const std::vector<int>& bucket, int T, int K2,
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
