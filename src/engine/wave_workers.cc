// Wave worker threads: a fixed contiguous block of one wave per thread, each
// in its own forest buffer. Ordering between waves comes only from starting
// and joining the threads; there are no locks or atomics.

#include "wave_workers.h"

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "quorb/tree_edit_distance.h"

namespace quorb {

std::thread start_standard_thread(std::function<void()> task) {
  return std::thread(std::move(task));
}

ThreadStarter thread_starter = &start_standard_thread;

namespace {

void join_in_order(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

void run_wave_on_threads(const WavePairs& pairs, int T,
                         const std::vector<int>& rightmost_leaf1,
                         const std::vector<int>& keyroots1,
                         const std::vector<int>& rightmost_leaf2,
                         const std::vector<int>& keyroots2,
                         const std::vector<std::vector<int>>& cost_matrix,
                         std::vector<std::vector<std::vector<int>>>& forest_buffers,
                         std::vector<std::vector<int>>& tree_dist) {
  const int s = pairs.size();
  std::vector<std::thread> threads;
  threads.reserve(T);
  // Worker t takes the next ceil((s - t) / T) positions, as many as a stride
  // of T from t would give it. Neighbouring positions mostly share their
  // tree-1 keyroot and write tree_dist cells on the same cache lines; strided
  // shares put them on different workers and make the lines move between
  // cores.
  int block_begin = 0;
  try {
    for (int t = 0; t < T; ++t) {
      const int block_end = block_begin + (s - t + T - 1) / T;
      auto wave_worker = [t, block_begin, block_end, &pairs, &rightmost_leaf1,
                          &keyroots1, &rightmost_leaf2, &keyroots2,
                          &cost_matrix, &forest_buffers, &tree_dist] {
        for_each_pair(pairs, block_begin, block_end, [&](int i, int j) {
          compute_keyroot_pair(i, j, rightmost_leaf1, keyroots1, rightmost_leaf2,
                               keyroots2, cost_matrix, forest_buffers[t],
                               tree_dist);
        });
      };
      threads.push_back(thread_starter(wave_worker));
      block_begin = block_end;
    }
  } catch (...) {
    // Workers already running still read the caller's containers, and a
    // joinable thread must not be destroyed: finish them before unwinding.
    join_in_order(threads);
    throw;
  }
  join_in_order(threads);
}

}  // namespace quorb
