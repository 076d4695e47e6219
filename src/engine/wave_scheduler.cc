// The wave scheduler: keyroot levels, the pairs of each wave, the worker count
// and the forest buffers, and the loop that runs the waves in ascending order.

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

void run_wave_in_calling_thread(const WavePairs& pairs,
                                const std::vector<int>& rightmost_leaf1,
                                const std::vector<int>& keyroots1,
                                const std::vector<int>& rightmost_leaf2,
                                const std::vector<int>& keyroots2,
                                const std::vector<std::vector<int>>& cost_matrix,
                                std::vector<std::vector<int>>& forest_dist,
                                std::vector<std::vector<int>>& tree_dist) {
  for_each_pair(pairs, 0, pairs.size(), [&](int i, int j) {
    compute_keyroot_pair(i, j, rightmost_leaf1, keyroots1, rightmost_leaf2,
                         keyroots2, cost_matrix, forest_dist, tree_dist);
  });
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

int wave_count(const std::vector<int>& keyroot_levels1,
               const std::vector<int>& keyroot_levels2) {
  if (keyroot_levels1.empty() || keyroot_levels2.empty()) return 0;
  return *std::max_element(keyroot_levels1.begin(), keyroot_levels1.end()) +
         *std::max_element(keyroot_levels2.begin(), keyroot_levels2.end()) + 1;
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
  const std::vector<std::vector<int>> positions2_by_level =
      group_positions_by_level(levels2);
  WavePairs pairs;
  pairs.first.reserve(keyroots1.size());
  pairs.partners.reserve(keyroots1.size());
  pairs.start.reserve(keyroots1.size() + 1);

  const int waves = wave_count(levels1, levels2);
  for (int wave = 0; wave < waves; ++wave) {
    fill_wave_pairs(wave, levels1, positions2_by_level, pairs);
    if (T == 1 || pairs.size() < T) {
      run_wave_in_calling_thread(pairs, rightmost_leaf1, keyroots1,
                                 rightmost_leaf2, keyroots2, cost_matrix,
                                 forest_buffers[0], tree_dist);
    } else {
      run_wave_on_threads(pairs, T, rightmost_leaf1, keyroots1, rightmost_leaf2,
                          keyroots2, cost_matrix, forest_buffers, tree_dist);
    }
  }
}

}  // namespace quorb
