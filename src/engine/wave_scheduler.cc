// The wave scheduler: keyroot levels, wave buckets, the worker count and the
// forest buffers, and the loop that runs the waves in ascending order.

#include "wave_scheduler.h"

#include <algorithm>
#include <cstdint>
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

int wave_count(const std::vector<std::vector<int>>& positions1_by_level,
               const std::vector<std::vector<int>>& positions2_by_level) {
  if (positions1_by_level.empty() || positions2_by_level.empty()) return 0;
  return static_cast<int>(positions1_by_level.size() + positions2_by_level.size()) - 1;
}

int largest_wave_size(const std::vector<std::vector<int>>& positions1_by_level,
                      const std::vector<std::vector<int>>& positions2_by_level) {
  const int levels1 = static_cast<int>(positions1_by_level.size());
  const int levels2 = static_cast<int>(positions2_by_level.size());
  int64_t largest = 0;
  for (int wave = 0; wave < wave_count(positions1_by_level, positions2_by_level); ++wave) {
    int64_t size = 0;
    for (int l1 = std::max(0, wave - levels2 + 1); l1 <= std::min(wave, levels1 - 1); ++l1) {
      size += static_cast<int64_t>(positions1_by_level[l1].size()) *
              positions2_by_level[wave - l1].size();
    }
    largest = std::max(largest, size);
  }
  return static_cast<int>(largest);
}

void fill_wave_bucket(int wave, const std::vector<int>& keyroot_levels1,
                      const std::vector<std::vector<int>>& positions2_by_level,
                      int K2, std::vector<int>& bucket) {
  bucket.clear();
  const int levels2 = static_cast<int>(positions2_by_level.size());
  for (int i = 0; i < static_cast<int>(keyroot_levels1.size()); ++i) {
    const int level2 = wave - keyroot_levels1[i];
    if (level2 < 0 || level2 >= levels2) continue;
    for (const int j : positions2_by_level[level2]) bucket.push_back(i * K2 + j);
  }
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
  const std::vector<std::vector<int>> positions1_by_level =
      group_positions_by_level(levels1);
  const std::vector<std::vector<int>> positions2_by_level =
      group_positions_by_level(levels2);
  const int K2 = static_cast<int>(keyroots2.size());
  // One wave's bucket at a time, in storage reserved up front: the pair lists
  // of all waves together would hold K1 x K2 entries.
  std::vector<int> bucket;
  bucket.reserve(largest_wave_size(positions1_by_level, positions2_by_level));

  const int waves = wave_count(positions1_by_level, positions2_by_level);
  for (int wave = 0; wave < waves; ++wave) {
    fill_wave_bucket(wave, levels1, positions2_by_level, K2, bucket);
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
