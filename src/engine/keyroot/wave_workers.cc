// Wave worker threads: each wave is cut into chunks, contiguous runs of
// nearly equal cells, and the workers take them largest first from a shared
// counter, each evaluating in its own forest buffer. Ordering between waves
// comes only from starting and joining the threads; within a wave the pairs
// are independent, so the counter needs no ordering of its own. With a stop
// request the calling thread polls it while it waits.

#include "keyroot/wave_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "keyroot/keyroot_pair_kernel.h"
#include "runtime/worker_threads.h"

namespace quorb {

namespace {

// How many chunks a wave gives each worker. Cells are not time: the
// per-row and per-pair overheads and the caches make some pairs cost
// several times more per cell than others, so runs fixed in advance leave
// one worker idle for up to half a wave. With many chunks, the worker that
// finishes first takes the next, and the wave ends within a chunk of
// balance.
constexpr int kChunksPerWorker = 16;

// The cells of every pair up to each wave position: entry k is the sum over
// positions 0 to k - 1.
std::vector<int64_t> cells_before(const WavePairs& pairs,
                                  const std::vector<int>& rightmost_leaf1,
                                  const std::vector<int>& keyroots1,
                                  const std::vector<int>& rightmost_leaf2,
                                  const std::vector<int>& keyroots2) {
  const auto size = [](const std::vector<int>& rightmost_leaf, int keyroot) {
    return static_cast<int64_t>(rightmost_leaf[keyroot] - keyroot + 1);
  };
  std::vector<int64_t> before = {0};
  before.reserve(pairs.size() + 1);
  for_each_pair(pairs, 0, pairs.size(), [&](int i, int j) {
    before.push_back(before.back() + size(rightmost_leaf1, keyroots1[i]) *
                                         size(rightmost_leaf2, keyroots2[j]));
  });
  return before;
}

}  // namespace

namespace {

std::vector<int> divide_prefix_sums(const std::vector<int64_t>& before, int parts) {
  const int s = static_cast<int>(before.size()) - 1;
  const double total = static_cast<double>(before.back());
  std::vector<int> bounds(parts + 1, s);
  bounds[0] = 0;
  for (int t = 1; t < parts; ++t) {
    // The position at which the cells done come nearest to t / parts of all,
    // leaving at least one pair to this run and to each later one.
    const double target = total * t / parts;
    int at = static_cast<int>(
        std::lower_bound(before.begin(), before.end(), target) - before.begin());
    if (at > 0 && target - before[at - 1] < before[at] - target) --at;
    bounds[t] = std::clamp(at, bounds[t - 1] + 1, s - (parts - t));
  }
  return bounds;
}

// The runs between bounds, the one of most cells first: a large pair taken
// last would keep one worker busy while the others wait for the wave's end.
std::vector<int> runs_largest_first(const std::vector<int>& bounds,
                                    const std::vector<int64_t>& before) {
  std::vector<int> order(bounds.size() - 1);
  std::iota(order.begin(), order.end(), 0);
  const auto cells = [&](int run) { return before[bounds[run + 1]] - before[bounds[run]]; };
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return cells(a) > cells(b); });
  return order;
}

}  // namespace

std::vector<int> divide_by_cells(const WavePairs& pairs, int parts,
                                 const std::vector<int>& rightmost_leaf1,
                                 const std::vector<int>& keyroots1,
                                 const std::vector<int>& rightmost_leaf2,
                                 const std::vector<int>& keyroots2) {
  return divide_prefix_sums(
      cells_before(pairs, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2), parts);
}

template <typename Value>
void run_wave_on_threads(const WavePairs& pairs, int T,
                         const std::vector<int>& rightmost_leaf1,
                         const std::vector<int>& keyroots1,
                         const std::vector<int>& rightmost_leaf2,
                         const std::vector<int>& keyroots2,
                         const BasicPairCosts<Value>& cost_matrix,
                         std::vector<Grid<Value>>& forest_buffers, Grid<Value>& tree_dist,
                         StopControl* control) {
  // Chunks are contiguous so that the pairs of one tree-1 keyroot mostly
  // stay with one worker: they write tree_dist cells on the same cache lines.
  const std::vector<int64_t> before =
      cells_before(pairs, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2);
  const std::vector<int> bounds =
      divide_prefix_sums(before, std::min(pairs.size(), kChunksPerWorker * T));
  const std::vector<int> order = runs_largest_first(bounds, before);
  const int chunks = static_cast<int>(order.size());
  std::atomic<int> next_chunk{0};
  const auto wave_worker = [&](int t) {
    std::optional<StopCheck> stop;
    if (control != nullptr) stop.emplace(*control, false);
    for (int c = next_chunk.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = next_chunk.fetch_add(1, std::memory_order_relaxed)) {
      for_each_pair(pairs, bounds[order[c]], bounds[order[c] + 1], [&](int i, int j) {
        evaluate_keyroot_pair(i, j, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2,
                              cost_matrix, forest_buffers[t], tree_dist,
                              stop ? &*stop : nullptr);
      });
    }
  };
  WhileRunning while_running;
  if (control != nullptr) while_running.poll = [control] { control->poll(); };
  run_on_threads(T, wave_worker, while_running);
}

template void run_wave_on_threads(const WavePairs&, int, const std::vector<int>&,
                                  const std::vector<int>&, const std::vector<int>&,
                                  const std::vector<int>&, const PairCosts&,
                                  std::vector<IntGrid>&, IntGrid&, StopControl*);
template void run_wave_on_threads(const WavePairs&, int, const std::vector<int>&,
                                  const std::vector<int>&, const std::vector<int>&,
                                  const std::vector<int>&, const RealPairCosts&,
                                  std::vector<RealGrid>&, RealGrid&, StopControl*);

}  // namespace quorb
