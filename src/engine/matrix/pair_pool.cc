// The pool over pairs: a matrix's entries sorted largest first and handed out
// from one shared counter, so that the threads that finish early take the
// small pairs left at the end instead of waiting for one that drew a large
// pair late. Every pair goes through PairDistance; only the calling
// thread talks to the caller (stop request, progress), and the workers learn
// of a stop from a flag it raises. Progress is counted in predicted work, so
// that the large pairs done first weigh as much as they cost.

#include "matrix/pair_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "matrix/matrix_costs.h"
#include "matrix/pair_distance.h"
#include "quorb/distance.h"
#include "quorb/matrix.h"
#include "runtime/input_checks.h"
#include "runtime/memory_limits.h"
#include "runtime/stop_check.h"
#include "runtime/worker_threads.h"

namespace quorb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressInterval{250};

// The predicted work (keyroot cells, some milliseconds) that one more thread
// must have before it is started: a start, a join, a stack and the pairs'
// fixed costs beside their cells come to tens of microseconds, which this
// keeps to a few per cent.
constexpr double kWorkPerThread = 1 << 22;

// The work of the algorithm compute_distance will choose for the pair.
template <typename Value>
double pair_work(const BasicMatrixTrees<Value>& trees, const MatrixEntry& entry,
                 int max_distance) {
  return predicted_work(*trees.rows[entry.row].tree, *trees.columns[entry.column].tree,
                        max_distance);
}

// The entries' work with their positions, largest first; each prediction
// counts as work for `stop` (null for none): a matrix of thousands of trees
// has millions of pairs to predict.
template <typename Value>
std::vector<std::pair<double, size_t>> by_work(const BasicMatrixTrees<Value>& trees,
                                               const std::vector<MatrixEntry>& entries,
                                               int max_distance, StopCheck* stop) {
  std::vector<std::pair<double, size_t>> sorted;
  reserve_named(sorted, entries.size(), "the matrix's pairs sorted by work");
  for (size_t k = 0; k < entries.size(); ++k) {
    sorted.emplace_back(pair_work(trees, entries[k], max_distance), k);
    count_work(stop, 1);
  }
  stable_sort_counted(
      sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; },
      stop);
  return sorted;
}

// Threads for `work`: as many as asked, but no more than the work keeps busy
// long enough to repay their start.
int threads_for_work(int asked, double work) {
  const double useful = std::min(static_cast<double>(asked), std::floor(work / kWorkPerThread));
  return std::max(1, static_cast<int>(useful));
}

// The leading pairs that would keep one of `workers` threads busy beyond its
// share of the whole: they run one at a time on the engine's wave threads,
// as many as their own work keeps busy.
// The path strategy and the bounded programme run on one thread, so their
// pairs stay in the pool.
template <typename Value>
size_t count_oversized(const BasicMatrixTrees<Value>& trees,
                       const std::vector<MatrixEntry>& entries,
                       const std::vector<std::pair<double, size_t>>& sorted, int workers,
                       double total, int max_distance) {
  if (workers < 2) return 0;
  const auto runs_on_wave_threads = [&](const MatrixEntry& entry) {
    return choose_algorithm(*trees.rows[entry.row].tree, *trees.columns[entry.column].tree,
                            max_distance) == Algorithm::kKeyroot;
  };
  size_t count = 0;
  while (count < sorted.size() && sorted[count].first * workers > total &&
         threads_for_work(workers, sorted[count].first) > 1 &&
         runs_on_wave_threads(entries[sorted[count].second])) {
    ++count;
  }
  return count;
}

template <typename Value>
class PairPool {
 public:
  PairPool(const BasicMatrixTrees<Value>& trees, const PairDistance<Value>& pair_distance,
           std::vector<MatrixEntry> entries, const BasicPairPoolOptions<Value>& options,
           PairSink<Value>& sink, StopRequest* stop_request, Progress* progress)
      : entries_(std::move(entries)),
        pair_distance_(pair_distance),
        options_(options),
        sink_(sink),
        progress_(progress) {
    if (stop_request != nullptr) control_.emplace(*stop_request);
    std::optional<StopCheck> check;
    if (control_) check.emplace(*control_, true);
    const int bound = whole_bound(options.max_distance);
    const auto sorted = by_work(trees, entries_, bound, check ? &*check : nullptr);
    reserve_named(order_, sorted.size(), "the matrix's pairs in order of work");
    reserve_named(work_, sorted.size(), "the matrix's predicted work per pair");
    double total = 0;
    for (const auto& [work, position] : sorted) {
      order_.push_back(position);
      work_.push_back(std::llround(work));
      total_work_ += work_.back();
      total += work;
    }
    // Never more pool threads than pairs.
    workers_ = static_cast<int>(std::min<size_t>(threads_for_work(options.workers, total),
                                                 std::max<size_t>(entries_.size(), 1)));
    oversized_ = count_oversized(trees, entries_, sorted, workers_, total, bound);
  }

  void run() {
    check_thread_stacks(oversized_ < entries_.size() ? workers_ : 1);
    run_crew(0, oversized_, 1, workers_);
    run_crew(oversized_, entries_.size(), workers_, 1);
    if (progress_ != nullptr) progress_->advanced(total_work_, total_work_);
  }

 private:
  // Entries [first, last) on `threads` threads, each pair on up to
  // `pair_threads`.
  void run_crew(size_t first, size_t last, int threads, int pair_threads) {
    if (first == last) return;
    next_.store(first);
    last_ = last;
    WhileRunning while_running;
    while_running.poll = [this] { poll_caller(); };
    while_running.cut_short = [this] { halt(); };
    try {
      run_on_threads(
          threads, [this, pair_threads](int) { work(pair_threads); }, while_running);
    } catch (...) {
      // The workers that saw the raised flag stopped; the caller asked for it.
      if (stop_asked()) throw Stopped();
      throw;
    }
    if (stop_asked()) throw Stopped();
  }

  void work(int pair_threads) {
    RaisedFlag flag(halted_);
    try {
      for (size_t k; !halted_.load(std::memory_order_relaxed) && (k = next_++) < last_;) {
        const int threads = threads_for_work(pair_threads, static_cast<double>(work_[k]));
        const size_t position = order_[k];
        const MatrixEntry& entry = entries_[position];
        sink_.store(position, entry, pair_distance_(entry, options_.max_distance, threads, &flag));
        done_.fetch_add(work_[k], std::memory_order_relaxed);
      }
    } catch (...) {
      halt();
      throw;
    }
  }

  void halt() { halted_.store(true, std::memory_order_relaxed); }

  bool stop_asked() const { return control_ && control_->stopped(); }

  // The calling thread's part while the crew works: ask the caller whether
  // to stop and tell it how far the pool has come.
  void poll_caller() {
    if (control_ && control_->poll()) halt();
    const Clock::time_point now = Clock::now();
    if (progress_ != nullptr && now >= next_report_) {
      next_report_ = now + kProgressInterval;
      progress_->advanced(done_.load(std::memory_order_relaxed), total_work_);
    }
  }

  const std::vector<MatrixEntry> entries_;
  const PairDistance<Value>& pair_distance_;
  const BasicPairPoolOptions<Value>& options_;
  PairSink<Value>& sink_;
  Progress* const progress_;
  std::optional<StopControl> control_;
  // order_[k]: the position in entries_ of the k-th pair by work.
  std::vector<size_t> order_;
  std::vector<int64_t> work_;
  int64_t total_work_ = 0;
  int workers_ = 1;
  size_t oversized_ = 0;

  std::atomic<size_t> next_{0};
  size_t last_ = 0;
  std::atomic<int64_t> done_{0};
  std::atomic<bool> halted_{false};
  Clock::time_point next_report_ = Clock::now() + kProgressInterval;
};

}  // namespace

template <typename Value>
void run_pair_pool(const BasicMatrixTrees<Value>& trees, const PairDistance<Value>& pair_distance,
                   std::vector<MatrixEntry> entries, const BasicPairPoolOptions<Value>& options,
                   PairSink<Value>& sink, StopRequest* stop_request, Progress* progress) {
  PairPool<Value>(trees, pair_distance, std::move(entries), options, sink, stop_request,
                  progress)
      .run();
}

template <typename Value>
void compute_matrix(const BasicMatrixTrees<Value>& trees, std::vector<MatrixEntry> entries,
                    const BasicPairPoolOptions<Value>& options, Value* matrix,
                    StopRequest* stop_request, Progress* progress) {
  CallerStop stop(stop_request);
  const MatrixCosts<Value> costs(trees, options.workers, stop.check());
  const PairDistance<Value> pair_distance(
      trees, costs, options.max_distance >= 0 ? PairBounds::kChecked : PairBounds::kNone,
      stop.check());
  MatrixSink<Value> sink(matrix, trees.columns.size(), options.mirror);
  run_pair_pool(trees, pair_distance, std::move(entries), options, sink, stop_request, progress);
}

template void run_pair_pool(const MatrixTrees&, const PairDistance<int>&,
                            std::vector<MatrixEntry>, const PairPoolOptions&, PairSink<int>&,
                            StopRequest*, Progress*);
template void run_pair_pool(const RealMatrixTrees&, const PairDistance<double>&,
                            std::vector<MatrixEntry>, const RealPairPoolOptions&,
                            PairSink<double>&, StopRequest*, Progress*);
template void compute_matrix(const MatrixTrees&, std::vector<MatrixEntry>,
                             const PairPoolOptions&, int*, StopRequest*, Progress*);
template void compute_matrix(const RealMatrixTrees&, std::vector<MatrixEntry>,
                             const RealPairPoolOptions&, double*, StopRequest*, Progress*);

}  // namespace quorb
