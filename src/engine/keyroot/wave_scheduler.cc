// The wave scheduler: keyroot levels, the pairs of each wave, the worker count
// and the forest buffers, and the loop that runs the waves in ascending order.

#include "keyroot/wave_scheduler.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "keyroot/keyroot_pair_kernel.h"
#include "keyroot/wave_workers.h"
#include "quorb/tree_edit_distance.h"
#include "runtime/stop_check.h"

namespace quorb {

namespace {

constexpr int kMinNodesForThreads = 300;

// Buffer 0 serves the calling thread and worker 0; the others exist only when
// the plan has a threaded wave. None is filled: the kernel writes every cell
// before it reads it, so each worker's buffer is first touched by the worker.
template <typename Value>
std::vector<Grid<Value>> make_forest_buffers(int buffers, int n1, int n2) {
  std::vector<Grid<Value>> forest_buffers;
  forest_buffers.reserve(buffers);
  for (int t = 0; t < buffers; ++t) forest_buffers.push_back(make_forest_buffer<Value>(n1, n2));
  return forest_buffers;
}

template <typename Value>
void run_wave_in_calling_thread(const WavePairs& pairs,
                                const std::vector<int>& rightmost_leaf1,
                                const std::vector<int>& keyroots1,
                                const std::vector<int>& rightmost_leaf2,
                                const std::vector<int>& keyroots2,
                                const BasicPairCosts<Value>& cost_matrix,
                                Grid<Value>& forest_dist, Grid<Value>& tree_dist,
                                StopCheck* stop) {
  for_each_pair(pairs, 0, pairs.size(), [&](int i, int j) {
    evaluate_keyroot_pair(i, j, rightmost_leaf1, keyroots1, rightmost_leaf2,
                          keyroots2, cost_matrix, forest_dist, tree_dist, stop);
  });
}

std::vector<int64_t> count_per_level(const std::vector<int>& keyroot_levels) {
  std::vector<int64_t> counts;
  for (const int level : keyroot_levels) {
    if (level >= static_cast<int>(counts.size())) counts.resize(level + 1, 0);
    ++counts[level];
  }
  return counts;
}

}  // namespace

int worker_count(int n1, int n2, int num_threads) {
  return num_threads > 1 && n1 + n2 >= kMinNodesForThreads ? num_threads : 1;
}

std::vector<int> compute_keyroot_levels(const std::vector<int>& rightmost_leaf,
                                        const std::vector<int>& keyroots) {
  const int K = static_cast<int>(keyroots.size());
  std::vector<int> keyroot_levels(K, 0);
  // Subtrees nest or are disjoint, so walking the keyroots in preorder (from
  // the last position down) the keyroots whose subtrees hold the current one
  // form a stack. A keyroot leaves it once the walk has passed its subtree,
  // with its level final, and hands that level on to the keyroot below it.
  std::vector<int> open;
  const auto close_innermost = [&] {
    const int inner = open.back();
    open.pop_back();
    if (!open.empty()) {
      int& outer = keyroot_levels[open.back()];
      outer = std::max(outer, keyroot_levels[inner] + 1);
    }
  };
  for (int b = K - 1; b >= 0; --b) {
    while (!open.empty() && rightmost_leaf[keyroots[open.back()]] < keyroots[b]) {
      close_innermost();
    }
    open.push_back(b);
  }
  while (!open.empty()) close_innermost();
  return keyroot_levels;
}

std::vector<std::vector<int>> group_positions_by_level(
    const std::vector<int>& keyroot_levels) {
  const int highest = keyroot_levels.empty()
                          ? -1
                          : *std::max_element(keyroot_levels.begin(), keyroot_levels.end());
  std::vector<std::vector<int>> positions(highest + 1);
  for (int b = 0; b < static_cast<int>(keyroot_levels.size()); ++b) {
    positions[keyroot_levels[b]].push_back(b);
  }
  return positions;
}

int wave_count(const std::vector<int>& keyroot_levels1,
               const std::vector<int>& keyroot_levels2) {
  if (keyroot_levels1.empty() || keyroot_levels2.empty()) return 0;
  return *std::max_element(keyroot_levels1.begin(), keyroot_levels1.end()) +
         *std::max_element(keyroot_levels2.begin(), keyroot_levels2.end()) + 1;
}

int64_t largest_wave_size(const std::vector<int>& keyroot_levels1,
                          const std::vector<int>& keyroot_levels2) {
  const std::vector<int64_t> counts1 = count_per_level(keyroot_levels1);
  const std::vector<int64_t> counts2 = count_per_level(keyroot_levels2);
  int64_t largest = 0;
  for (int wave = 0; wave < wave_count(keyroot_levels1, keyroot_levels2); ++wave) {
    int64_t size = 0;
    for (int level1 = 0; level1 < static_cast<int>(counts1.size()); ++level1) {
      const int level2 = wave - level1;
      if (level2 >= 0 && level2 < static_cast<int>(counts2.size())) {
        size += counts1[level1] * counts2[level2];
      }
    }
    largest = std::max(largest, size);
  }
  return largest;
}

WavePlan plan_waves(const std::vector<int>& rightmost_leaf1,
                    const std::vector<int>& keyroots1,
                    const std::vector<int>& rightmost_leaf2,
                    const std::vector<int>& keyroots2, int workers) {
  WavePlan plan;
  plan.levels1 = compute_keyroot_levels(rightmost_leaf1, keyroots1);
  plan.levels2 = compute_keyroot_levels(rightmost_leaf2, keyroots2);
  plan.positions2_by_level = group_positions_by_level(plan.levels2);
  plan.waves = wave_count(plan.levels1, plan.levels2);
  plan.workers = workers;
  if (plan.waves > 0) {
    const bool threaded =
        workers > 1 && largest_wave_size(plan.levels1, plan.levels2) >= workers;
    plan.buffers = threaded ? workers : 1;
  }
  return plan;
}

void fill_wave_pairs(int wave, const std::vector<int>& keyroot_levels1,
                     const std::vector<std::vector<int>>& positions2_by_level,
                     WavePairs& pairs) {
  pairs.first.clear();
  pairs.partners.clear();
  pairs.start.resize(1);
  const int levels2 = static_cast<int>(positions2_by_level.size());
  for (int i = 0; i < static_cast<int>(keyroot_levels1.size()); ++i) {
    const int level2 = wave - keyroot_levels1[i];
    if (level2 < 0 || level2 >= levels2) continue;
    pairs.first.push_back(i);
    pairs.partners.push_back(&positions2_by_level[level2]);
    pairs.start.push_back(pairs.start.back() +
                          static_cast<int>(positions2_by_level[level2].size()));
  }
}

namespace {

template <typename Value>
void run_waves(const std::vector<int>& rightmost_leaf1, const std::vector<int>& keyroots1,
               const std::vector<int>& rightmost_leaf2, const std::vector<int>& keyroots2,
               const BasicPairCosts<Value>& cost_matrix, Grid<Value>& tree_dist,
               const WavePlan& plan, StopRequest* stop_request) {
  const int n1 = static_cast<int>(rightmost_leaf1.size());
  const int n2 = static_cast<int>(rightmost_leaf2.size());
  std::vector<Grid<Value>> forest_buffers = make_forest_buffers<Value>(plan.buffers, n1, n2);
  WavePairs pairs;
  pairs.first.reserve(keyroots1.size());
  pairs.partners.reserve(keyroots1.size());
  pairs.start.reserve(keyroots1.size() + 1);

  // The waves before the first of at least T pairs run in the calling
  // thread; from that one on, all run on the workers, whose spare ones wait
  // out a wave too small for them.
  CallerStop stop(stop_request);
  const int T = plan.workers;
  for (int wave = 0; wave < plan.waves; ++wave) {
    if (stop.check() != nullptr) stop.check()->check();
    fill_wave_pairs(wave, plan.levels1, plan.positions2_by_level, pairs);
    if (T > 1 && pairs.size() >= T) {
      run_waves_on_threads(wave, plan, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2,
                           cost_matrix, forest_buffers, tree_dist, stop.control());
      return;
    }
    run_wave_in_calling_thread(pairs, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2,
                               cost_matrix, forest_buffers[0], tree_dist, stop.check());
  }
}

}  // namespace

void parallel_CPU_compute(const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const PairCosts& cost_matrix, IntGrid& tree_dist,
                          const WavePlan& plan, StopRequest* stop_request) {
  run_waves(rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2, cost_matrix, tree_dist, plan,
            stop_request);
}

void parallel_CPU_compute(const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const RealPairCosts& cost_matrix, RealGrid& tree_dist,
                          const WavePlan& plan, StopRequest* stop_request) {
  run_waves(rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2, cost_matrix, tree_dist, plan,
            stop_request);
}

}  // namespace quorb
