// Steps of the wave scheduler, exposed to the engine's own tests.

#ifndef QUORB_ENGINE_WAVE_SCHEDULER_H_
#define QUORB_ENGINE_WAVE_SCHEDULER_H_

#include <vector>

namespace quorb {

// The number of workers a computation uses: num_threads when it is above 1
// and the two trees have at least 300 nodes together, otherwise 1.
int worker_count(int n1, int n2, int num_threads);

// Per position in keyroots: 0 for a keyroot whose subtree holds no other
// keyroot, otherwise one more than the highest level inside its subtree.
std::vector<int> compute_keyroot_levels(const std::vector<int>& rightmost_leaf,
                                        const std::vector<int>& keyroots);

// Positions in keyroots grouped by their level, each group ascending; one
// group per level from 0 to the highest.
std::vector<std::vector<int>> group_positions_by_level(
    const std::vector<int>& keyroot_levels);

// The number of waves (the sum of the two highest levels plus one), 0 when a
// tree has no keyroots, and the size of the largest wave.
int wave_count(const std::vector<std::vector<int>>& positions1_by_level,
               const std::vector<std::vector<int>>& positions2_by_level);
int largest_wave_size(const std::vector<std::vector<int>>& positions1_by_level,
                      const std::vector<std::vector<int>>& positions2_by_level);

// Replaces bucket with the pair ids (i * K2 + j) of one wave, whose two
// keyroot levels sum to `wave`, in ascending order.
void fill_wave_bucket(int wave, const std::vector<int>& keyroot_levels1,
                      const std::vector<std::vector<int>>& positions2_by_level,
                      int K2, std::vector<int>& bucket);

}  // namespace quorb

#endif  // QUORB_ENGINE_WAVE_SCHEDULER_H_
