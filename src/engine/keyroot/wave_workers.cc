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
#include <map>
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

// The cells before each wave position, found without visiting every pair:
// the pairs of a row share their tree-1 keyroot, so the cells of a row's
// first pairs are that keyroot's size times the summed sizes of their
// partners. A wave of leaves can hold a few hundred thousand pairs, and a
// pass over them all would cost a twentieth of the wave.
class WaveCells {
 public:
  WaveCells(const WavePairs& pairs, const std::vector<int>& rightmost_leaf1,
            const std::vector<int>& keyroots1, const std::vector<int>& rightmost_leaf2,
            const std::vector<int>& keyroots2)
      : pairs_(pairs) {
    const int rows = static_cast<int>(pairs.first.size());
    row_size1_.reserve(rows);
    row_before_.reserve(rows + 1);
    row_partners_before_.reserve(rows);
    row_before_.push_back(0);
    for (int row = 0; row < rows; ++row) {
      const std::vector<int64_t>& partners_before =
          sizes_before(*pairs.partners[row], rightmost_leaf2, keyroots2);
      row_size1_.push_back(subtree_size(rightmost_leaf1, keyroots1[pairs.first[row]]));
      row_partners_before_.push_back(&partners_before);
      row_before_.push_back(row_before_.back() + row_size1_.back() * partners_before.back());
    }
  }

  // The cells of positions 0 to position - 1.
  int64_t before(int position) const {
    const int row = static_cast<int>(std::upper_bound(pairs_.start.begin(),
                                                      pairs_.start.end() - 1, position) -
                                     pairs_.start.begin()) - 1;
    return row_before_[row] +
           row_size1_[row] * (*row_partners_before_[row])[position - pairs_.start[row]];
  }

  int64_t total() const { return row_before_.back(); }

 private:
  static int64_t subtree_size(const std::vector<int>& rightmost_leaf, int keyroot) {
    return rightmost_leaf[keyroot] - keyroot + 1;
  }

  // Prefix sums of the subtree sizes of a group of tree-2 positions, made
  // once per group: the rows of a wave share a few groups.
  const std::vector<int64_t>& sizes_before(const std::vector<int>& group,
                                           const std::vector<int>& rightmost_leaf2,
                                           const std::vector<int>& keyroots2) {
    std::vector<int64_t>& prefix = sizes_before_[&group];
    if (prefix.empty()) {
      prefix.reserve(group.size() + 1);
      prefix.push_back(0);
      for (const int j : group) {
        prefix.push_back(prefix.back() + subtree_size(rightmost_leaf2, keyroots2[j]));
      }
    }
    return prefix;
  }

  const WavePairs& pairs_;
  std::vector<int64_t> row_size1_;
  std::vector<int64_t> row_before_;
  std::vector<const std::vector<int64_t>*> row_partners_before_;
  std::map<const std::vector<int>*, std::vector<int64_t>> sizes_before_;
};

// The first position of at least `target` cells before it.
int first_reaching(const WaveCells& cells, int positions, double target) {
  int lo = 0;
  int hi = positions;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (static_cast<double>(cells.before(mid)) < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::vector<int> divide(const WaveCells& cells, int positions, int parts) {
  const double total = static_cast<double>(cells.total());
  std::vector<int> bounds(parts + 1, positions);
  bounds[0] = 0;
  for (int t = 1; t < parts; ++t) {
    // The position at which the cells done come nearest to t / parts of all,
    // leaving at least one pair to this run and to each later one.
    const double target = total * t / parts;
    int at = first_reaching(cells, positions, target);
    if (at > 0 && target - cells.before(at - 1) < cells.before(at) - target) --at;
    bounds[t] = std::clamp(at, bounds[t - 1] + 1, positions - (parts - t));
  }
  return bounds;
}

// The runs between bounds, the one of most cells first: a large pair taken
// last would keep one worker busy while the others wait for the wave's end.
std::vector<int> runs_largest_first(const std::vector<int>& bounds, const WaveCells& cells) {
  std::vector<int> order(bounds.size() - 1);
  std::iota(order.begin(), order.end(), 0);
  const auto run_cells = [&](int run) {
    return cells.before(bounds[run + 1]) - cells.before(bounds[run]);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return run_cells(a) > run_cells(b); });
  return order;
}

}  // namespace

std::vector<int> divide_by_cells(const WavePairs& pairs, int parts,
                                 const std::vector<int>& rightmost_leaf1,
                                 const std::vector<int>& keyroots1,
                                 const std::vector<int>& rightmost_leaf2,
                                 const std::vector<int>& keyroots2) {
  return divide(WaveCells(pairs, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2),
                pairs.size(), parts);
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
  const WaveCells cells(pairs, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2);
  const std::vector<int> bounds =
      divide(cells, pairs.size(), std::min(pairs.size(), kChunksPerWorker * T));
  const std::vector<int> order = runs_largest_first(bounds, cells);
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
