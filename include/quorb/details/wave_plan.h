// The wave scheduler's plan, decided before any keyroot pair is evaluated.

#ifndef QUORB_QUORB_DETAILS_WAVE_PLAN_H_
#define QUORB_QUORB_DETAILS_WAVE_PLAN_H_

#include <vector>

namespace quorb {

// What the scheduler decides before any pair is evaluated: the keyroot
// levels, tree 2's keyroot positions per level, the number of waves, the
// worker count T and the forest buffers that will be created (T only if some
// wave has at least T pairs, since the threads start only at such a wave).
struct WavePlan {
  std::vector<int> levels1;
  std::vector<int> levels2;
  std::vector<std::vector<int>> positions2_by_level;
  int waves = 0;
  int workers = 1;
  int buffers = 0;
};

}  // namespace quorb

#endif  // QUORB_QUORB_DETAILS_WAVE_PLAN_H_
