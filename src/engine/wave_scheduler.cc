// The wave scheduler: keyroot levels, wave buckets, the worker count and the
// forest buffers, and the loop that runs the waves in ascending order.

#include "wave_scheduler.h"

#include <algorithm>
#include <vector>

#include "quorb/tree_edit_distance.h"
#include "wave_workers.h"

namespace quorb {

namespace {

constexpr int kMinNodesForThreads = 300;

std::vector<std::vector<std::vector<int>>> make_forest_buffers(int T, int n1,
                                                               int n2) {
  std::vector<std::vector<std::vector<int>>> forest_buffers;
  forest_buffers.reserve(T);
  const std::vector<int> prototype_row(n2 + 1, -1);
  for (int t = 0; t < T; ++t) forest_buffers.emplace_back(n1 + 1, prototype_row);
  return forest_buffers;
}

void run_wave_in_calling_thread(const std::vector<int>& bucket, int K2,
                                const std::vector<int>& rightmost_leaf1,
                                const std::vector<int>& keyroots1,
                                const std::vector<int>& rightmost_leaf2,
                                const std::vector<int>& keyroots2,
                                const std::vector<std::vector<int>>& cost_matrix,
                                std::vector<std::vector<int>>& forest_dist,
                                std::vector<std::vector<int>>& tree_dist) {
  for (const int p : bucket) {
    compute_keyroot_pair(p / K2, p % K2, rightmost_leaf1, keyroots1,
                         rightmost_leaf2, keyroots2, cost_matrix, forest_dist,
                         tree_dist);
  }
}

}  // namespace

int worker_count(int n1, int n2, int num_threads) {
  return num_threads > 1 && n1 + n2 >= kMinNodesForThreads ? num_threads : 1;
}

std::vector<int> compute_keyroot_levels(const std::vector<int>& rightmost_leaf,
                                        const std::vector<int>& keyroots) {
  const int K = static_cast<int>(keyroots.size());
  std::vector<int> keyroot_levels(K, 0);
  for (int b = 0; b < K; ++b) {
    const int c = keyroots[b];
    const int last = rightmost_leaf[c];
    // A subtree of one or two nodes holds no other keyroot.
    if (last == c || last == c + 1) continue;
    for (int e = 0; e < b; ++e) {
      const int f = keyroots[e];
      if (c <= f && f <= last) {
        keyroot_levels[b] = std::max(keyroot_levels[b], keyroot_levels[e] + 1);
      }
    }
  }
  return keyroot_levels;
}

std::vector<std::vector<int>> build_wave_buckets(
    const std::vector<int>& keyroot_levels1,
    const std::vector<int>& keyroot_levels2) {
  const int K1 = static_cast<int>(keyroot_levels1.size());
  const int K2 = static_cast<int>(keyroot_levels2.size());
  const int pair_count = K1 * K2;
  std::vector<int> pair_waves(pair_count, 0);
  int max_wave = 0;
  for (int p = 0; p < pair_count; ++p) {
    pair_waves[p] = keyroot_levels1[p / K2] + keyroot_levels2[p % K2];
    max_wave = std::max(max_wave, pair_waves[p]);
  }
  std::vector<std::vector<int>> wave_buckets(max_wave + 1);
  for (int p = 0; p < pair_count; ++p) wave_buckets[pair_waves[p]].push_back(p);
  return wave_buckets;
}

void parallel_CPU_compute(std::vector<int>& rightmost_leaf1,
                          std::vector<int>& keyroots1,
                          std::vector<int>& rightmost_leaf2,
                          std::vector<int>& keyroots2,
                          const std::vector<std::vector<int>>& cost_matrix,
                          std::vector<std::vector<int>>& tree_dist, int n1,
                          int n2, int num_threads) {
  const int T = worker_count(n1, n2, num_threads);
  std::vector<std::vector<std::vector<int>>> forest_buffers =
      make_forest_buffers(T, n1, n2);
  const std::vector<int> levels1 =
      compute_keyroot_levels(rightmost_leaf1, keyroots1);
  const std::vector<int> levels2 =
      compute_keyroot_levels(rightmost_leaf2, keyroots2);
  const std::vector<std::vector<int>> wave_buckets =
      build_wave_buckets(levels1, levels2);
  const int K2 = static_cast<int>(keyroots2.size());

  for (const std::vector<int>& bucket : wave_buckets) {
    if (bucket.empty()) continue;
    if (T == 1 || static_cast<int>(bucket.size()) < T) {
      run_wave_in_calling_thread(bucket, K2, rightmost_leaf1, keyroots1,
                                 rightmost_leaf2, keyroots2, cost_matrix,
                                 forest_buffers[0], tree_dist);
    } else {
      run_wave_on_threads(bucket, T, K2, rightmost_leaf1, keyroots1,
                          rightmost_leaf2, keyroots2, cost_matrix,
                          forest_buffers, tree_dist);
    }
  }
}

}  // namespace quorb
