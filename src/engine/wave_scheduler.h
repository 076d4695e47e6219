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

// The pair ids (i * K2 + j) of every wave, indexed by wave (the sum of the
// two keyroots' levels), each bucket in ascending pair id. There is always at
// least one bucket.
std::vector<std::vector<int>> build_wave_buckets(
    const std::vector<int>& keyroot_levels1,
    const std::vector<int>& keyroot_levels2);

}  // namespace quorb

#endif  // QUORB_ENGINE_WAVE_SCHEDULER_H_
