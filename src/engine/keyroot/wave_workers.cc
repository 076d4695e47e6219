// Wave worker threads, started once for all the waves that run on threads.
// Each wave is cut into chunks, contiguous runs of nearly equal cells, which
// the workers take largest first from a shared counter, each evaluating in
// its own forest buffer; a wave starts once every worker has finished the one
// before. With a stop request the calling thread polls it while it waits.

#include "keyroot/wave_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include "keyroot/keyroot_pair_kernel.h"
#include "keyroot/wave_scheduler.h"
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

namespace {

// The wave the workers are sharing out, and where they meet between waves.
// The last worker to finish a wave prepares the next while the others wait
// under the lock, so everything it writes is in place before any of them
// reads it, and the chunk counter needs no ordering of its own.
class SharedWaves {
 public:
  SharedWaves(const WavePlan& plan, const std::vector<int>& rightmost_leaf1,
              const std::vector<int>& keyroots1, const std::vector<int>& rightmost_leaf2,
              const std::vector<int>& keyroots2)
      : plan_(plan),
        rightmost_leaf1_(rightmost_leaf1),
        keyroots1_(keyroots1),
        rightmost_leaf2_(rightmost_leaf2),
        keyroots2_(keyroots2) {
    pairs_.first.reserve(keyroots1.size());
    pairs_.partners.reserve(keyroots1.size());
    pairs_.start.reserve(keyroots1.size() + 1);
  }

  // Fills the pairs of wave and cuts them into chunks. The calling thread
  // prepares the first wave before the workers start; the last worker to
  // finish a wave prepares the next.
  void prepare(int wave) {
    wave_ = wave;
    fill_wave_pairs(wave, plan_.levels1, plan_.positions2_by_level, pairs_);
    cut_into_chunks();
  }

  // Calls evaluate(i, j) for the pairs of the chunks this worker takes,
  // until the wave has none left or the computation is cut short.
  template <typename Evaluate>
  void take_chunks(Evaluate&& evaluate) {
    const int chunks = static_cast<int>(order_.size());
    for (int c = next_chunk_.fetch_add(1, std::memory_order_relaxed);
         c < chunks && !is_cut_short();
         c = next_chunk_.fetch_add(1, std::memory_order_relaxed)) {
      for_each_pair(pairs_, bounds_[order_[c]], bounds_[order_[c] + 1], evaluate);
    }
  }

  // Returns once every worker has finished the wave and the next one to
  // share is prepared: true to evaluate it, false after the last wave or
  // once the computation has been cut short. The last worker to arrive
  // evaluates the waves of fewer pairs than workers by itself meanwhile, as
  // the calling thread does before the first shared wave: sharing them would
  // cost a hand-over each and gain nothing.
  template <typename Evaluate>
  bool finish_wave(Evaluate&& evaluate) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ < plan_.workers) {
      const int64_t generation = generation_;
      changed_.wait(lock, [&] { return generation_ != generation || is_cut_short(); });
      return more_ && !is_cut_short();
    }
    arrived_ = 0;
    // The others wait for the generation to change and touch nothing of the
    // wave until then.
    lock.unlock();
    int wave = wave_ + 1;
    for (; wave < plan_.waves && !is_cut_short(); ++wave) {
      fill_wave_pairs(wave, plan_.levels1, plan_.positions2_by_level, pairs_);
      if (pairs_.size() >= plan_.workers) break;
      for_each_pair(pairs_, 0, pairs_.size(), evaluate);
    }
    wave_ = wave;
    if (wave < plan_.waves) cut_into_chunks();
    lock.lock();
    more_ = wave < plan_.waves;
    ++generation_;
    changed_.notify_all();
    return more_ && !is_cut_short();
  }

  // A worker that failed, a thread that could not start, a poll that threw:
  // the other workers take no further chunk and leave at the wave's end.
  void cut_short() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cut_short_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
  }

 private:
  void cut_into_chunks() {
    const WaveCells cells(pairs_, rightmost_leaf1_, keyroots1_, rightmost_leaf2_, keyroots2_);
    bounds_ = divide(cells, pairs_.size(),
                     std::min(pairs_.size(), kChunksPerWorker * plan_.workers));
    order_ = runs_largest_first(bounds_, cells);
    next_chunk_.store(0, std::memory_order_relaxed);
  }

  bool is_cut_short() const { return cut_short_.load(std::memory_order_relaxed); }

  const WavePlan& plan_;
  const std::vector<int>& rightmost_leaf1_;
  const std::vector<int>& keyroots1_;
  const std::vector<int>& rightmost_leaf2_;
  const std::vector<int>& keyroots2_;
  WavePairs pairs_;
  std::vector<int> bounds_;
  std::vector<int> order_;
  std::atomic<int> next_chunk_{0};
  int wave_ = 0;
  bool more_ = true;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int64_t generation_ = 0;
  std::atomic<bool> cut_short_{false};
};

}  // namespace

template <typename Value>
void run_waves_on_threads(int first_wave, const WavePlan& plan,
                          const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const BasicPairCosts<Value>& cost_matrix,
                          std::vector<Grid<Value>>& forest_buffers, Grid<Value>& tree_dist,
                          StopControl* control) {
  SharedWaves waves(plan, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2);
  waves.prepare(first_wave);
  const auto worker = [&](int t) {
    std::optional<StopCheck> stop;
    if (control != nullptr) stop.emplace(*control, false);
    const auto evaluate = [&](int i, int j) {
      evaluate_keyroot_pair(i, j, rightmost_leaf1, keyroots1, rightmost_leaf2, keyroots2,
                            cost_matrix, forest_buffers[t], tree_dist, stop ? &*stop : nullptr);
    };
    try {
      do {
        waves.take_chunks(evaluate);
      } while (waves.finish_wave(evaluate));
    } catch (...) {
      waves.cut_short();
      throw;
    }
  };
  WhileRunning while_running;
  if (control != nullptr) while_running.poll = [control] { control->poll(); };
  while_running.cut_short = [&waves] { waves.cut_short(); };
  run_on_threads(plan.workers, worker, while_running);
}

template void run_waves_on_threads(int, const WavePlan&, const std::vector<int>&,
                                   const std::vector<int>&, const std::vector<int>&,
                                   const std::vector<int>&, const PairCosts&,
                                   std::vector<IntGrid>&, IntGrid&, StopControl*);
template void run_waves_on_threads(int, const WavePlan&, const std::vector<int>&,
                                   const std::vector<int>&, const std::vector<int>&,
                                   const std::vector<int>&, const RealPairCosts&,
                                   std::vector<RealGrid>&, RealGrid&, StopControl*);

}  // namespace quorb
