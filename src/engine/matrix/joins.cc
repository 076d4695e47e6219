// Joins and nearest neighbours: candidate pairs from the trees' sizes, a
// prefix index over their rarest labels and cheap lower bounds, so that the
// loop over every pair never runs; the pairs that survive are computed by the
// same per-pair function as a matrix's entries.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "costs/label_costs.h"
#include "matrix/join_filters.h"
#include "matrix/matrix_costs.h"
#include "matrix/pair_distance.h"
#include "matrix/pair_pool.h"
#include "quorb/join.h"
#include "runtime/input_checks.h"
#include "runtime/memory_limits.h"
#include "runtime/stop_check.h"
#include "runtime/worker_threads.h"

namespace quorb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressInterval{250};

// The tokens of each choice that a nearest-neighbour search indexes: a
// query's first choices come from them, and once its k-th best distance is
// below this the index alone has every choice that could still enter.
constexpr int kNearestPrefix = 6;

// The distance a nearest neighbours row ends with when it has fewer than k
// without a cut-off: more than any distance.
constexpr int kNoNeighbour = std::numeric_limits<int>::max();

// The column trees by size, for the windows of sizes a cut-off allows.
class SizeOrder {
 public:
  explicit SizeOrder(const JoinSketches& sketches) {
    reserve_named(columns_, sketches.columns(), "the trees ordered by size");
    for (int t = 0; t < sketches.columns(); ++t) columns_.push_back(t);
    std::stable_sort(columns_.begin(), columns_.end(), [&](int a, int b) {
      return sketches.column(a).size < sketches.column(b).size;
    });
    sizes_.reserve(columns_.size());
    for (const int t : columns_) sizes_.push_back(sketches.column(t).size);
  }

  size_t count() const { return columns_.size(); }
  int column(size_t position) const { return columns_[position]; }
  int size(size_t position) const { return sizes_[position]; }
  // The first position whose size is at least `size`.
  size_t first_of_size(int64_t size) const {
    return std::lower_bound(sizes_.begin(), sizes_.end(), size) - sizes_.begin();
  }
  // The positions [first, last) of sizes from size - window to size + window,
  // all of them for a window of -1.
  std::pair<size_t, size_t> window(int size, int window) const {
    if (window < 0) return {0, count()};
    return {first_of_size(int64_t{size} - window), first_of_size(int64_t{size} + window + 1)};
  }

 private:
  std::vector<int> columns_;
  std::vector<int> sizes_;
};

// Runs body(item, thread) for every item from 0 to count - 1 on up to
// `threads` threads, the items handed out in order from one counter; the
// calling thread asks the stop request and reports items done to `progress`
// meanwhile. Throws Stopped when the request asked; every thread is joined.
void run_items(int64_t count, int threads, StopRequest* stop_request, Progress* progress,
               const std::function<void(int64_t, int, RaisedFlag&)>& body) {
  if (count == 0) return;
  threads = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, count)));
  check_thread_stacks(threads);
  std::optional<StopControl> control;
  if (stop_request != nullptr) control.emplace(*stop_request);
  std::atomic<int64_t> next{0};
  std::atomic<int64_t> done{0};
  std::atomic<bool> halted{false};
  Clock::time_point next_report = Clock::now() + kProgressInterval;
  WhileRunning while_running;
  while_running.poll = [&] {
    if (control && control->poll()) halted.store(true, std::memory_order_relaxed);
    if (progress != nullptr && Clock::now() >= next_report) {
      next_report = Clock::now() + kProgressInterval;
      progress->advanced(done.load(std::memory_order_relaxed), count);
    }
  };
  while_running.cut_short = [&] { halted.store(true, std::memory_order_relaxed); };
  const auto work = [&](int thread) {
    RaisedFlag flag(halted);
    try {
      for (int64_t item; !halted.load(std::memory_order_relaxed) && (item = next++) < count;) {
        body(item, thread, flag);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (...) {
      halted.store(true, std::memory_order_relaxed);
      throw;
    }
  };
  try {
    run_on_threads(threads, work, while_running);
  } catch (...) {
    if (control && control->stopped()) throw Stopped();
    throw;
  }
  if (control && control->stopped()) throw Stopped();
  if (progress != nullptr) progress->advanced(count, count);
}

// The pairs of a join whose sizes lie within the window: counted, never
// listed.
int64_t size_compatible_pairs(const JoinSketches& sketches, const SizeOrder& order, int window,
                              bool one_collection) {
  int64_t pairs = 0;
  if (one_collection) {
    for (size_t position = 0; position < order.count(); ++position) {
      pairs += static_cast<int64_t>(position - order.window(order.size(position), window).first);
    }
    return pairs;
  }
  for (int row = 0; row < sketches.rows(); ++row) {
    const auto [first, last] = order.window(sketches.row(row).size, window);
    pairs += static_cast<int64_t>(last - first);
  }
  return pairs;
}

// A thread's marks of what a row's search has met (columns, or the row's own
// tokens): stamps[id] is the last row that met it.
class Stamps {
 public:
  explicit Stamps(int ids) { stamps_.assign(ids, -1); }
  // Whether the id is new to this row, marking it met.
  bool first_meeting(int id, int row) {
    if (stamps_[id] == row) return false;
    stamps_[id] = row;
    return true;
  }
  bool met(int id, int row) const { return stamps_[id] == row; }

 private:
  std::vector<int> stamps_;
};

// The index over every tree's first `length` tokens, where the costs let it
// prove anything; null otherwise.
std::unique_ptr<const PrefixIndex> label_index(const JoinSketches& sketches, int length) {
  if (!sketches.index_applies()) return nullptr;
  return std::make_unique<const PrefixIndex>(sketches, length);
}

// The candidate pairs of a join and the filters they pass, for one row tree
// at a time: with one collection, each pair is met from its larger index.
class JoinCandidates {
 public:
  JoinCandidates(const JoinSketches& sketches, const SizeOrder& order,
                 const PairDistance<int>& pair_distance, const JoinOptions& options)
      : sketches_(sketches),
        order_(order),
        pair_distance_(pair_distance),
        options_(options),
        window_(sketches.size_window(options.max_distance)),
        index_(label_index(sketches, options.max_distance + 1)) {}

  // Appends the pairs of `row` that pass every filter to `survivors`; the
  // stamps are the thread's, over columns and over tokens; `stop`, the
  // worker's flag, is read before every candidate: one row may meet every
  // column.
  void collect(int row, Stamps& stamps, Stamps& row_tokens, std::vector<MatrixEntry>& survivors,
               JoinCounts& counts, const RaisedFlag& stop) const {
    for (const int token : sketches_.row(row).tokens) row_tokens.first_meeting(token, row);
    const auto consider = [&](int column) {
      if (options_.one_collection && column >= row) return;
      if (!stamps.first_meeting(column, row)) return;
      stop.throw_if_raised();
      filter(row, column, row_tokens, survivors, counts);
    };
    const int size = sketches_.row(row).size;
    if (!index_) {
      const auto [first, last] = order_.window(size, window_);
      for (size_t position = first; position < last; ++position) consider(order_.column(position));
      return;
    }
    const std::vector<int>& tokens = sketches_.row(row).tokens;
    const size_t prefix = std::min<size_t>(index_->length(), tokens.size());
    for (size_t position = 0; position < prefix; ++position) {
      const auto [first, last] = index_->postings_near(tokens[position], size, window_);
      for (const PrefixIndex::Posting* posting = first; posting != last; ++posting) {
        consider(posting->column);
      }
    }
    // Two trees of at most max_distance nodes each need not share a label.
    if (size <= options_.max_distance) {
      const size_t last = order_.first_of_size(int64_t{options_.max_distance} + 1);
      for (size_t position = 0; position < last; ++position) consider(order_.column(position));
    }
  }

 private:
  void filter(int row, int column, const Stamps& row_tokens,
              std::vector<MatrixEntry>& survivors, JoinCounts& counts) const {
    ++counts.indexed;
    const MatrixEntry entry =
        options_.one_collection ? MatrixEntry{column, row} : MatrixEntry{row, column};
    const int cut = options_.max_distance;
    const TreeSketch& row_sketch = sketches_.row(row);
    const TreeSketch& column_sketch = sketches_.column(column);
    if (sketches_.degree_bound(row_sketch, column_sketch) > cut) return;
    ++counts.after_degrees;
    if (label_bound(row, row_sketch, column_sketch, row_tokens, entry) > cut) return;
    ++counts.after_labels;
    survivors.push_back(entry);
  }

  // The label multiset bound: where the index applies, from the row's
  // tokens marked in `row_tokens` (the labels two trees share are the tokens
  // they share), in one pass over the column's.
  int64_t label_bound(int row, const TreeSketch& row_sketch, const TreeSketch& column_sketch,
                      const Stamps& row_tokens, const MatrixEntry& entry) const {
    if (!index_) return pair_distance_.lower_bound(entry);
    int64_t common = 0;
    for (const int token : column_sketch.tokens) common += row_tokens.met(token, row);
    return sketches_.label_bound(row_sketch, column_sketch, common);
  }

  const JoinSketches& sketches_;
  const SizeOrder& order_;
  const PairDistance<int>& pair_distance_;
  const JoinOptions& options_;
  const int window_;
  const std::unique_ptr<const PrefixIndex> index_;
};

void add_counts(JoinCounts& total, const JoinCounts& part) {
  total.indexed += part.indexed;
  total.after_degrees += part.after_degrees;
  total.after_labels += part.after_labels;
}

// Every thread's survivors in one list.
std::vector<MatrixEntry> joined(std::vector<std::vector<MatrixEntry>>& parts) {
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<MatrixEntry> all;
  reserve_named(all, total, "the pairs left to compute");
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
    std::vector<MatrixEntry>().swap(part);
  }
  return all;
}

// The distances of the pool's pairs, by their position.
class DistanceSink : public PairSink<int> {
 public:
  explicit DistanceSink(size_t count) {
    allocate_named("the distances of the pairs left to compute",
                   static_cast<double>(count) * sizeof(int), [&] { distances_.resize(count); });
  }
  void store(size_t position, const MatrixEntry&, int distance) override {
    distances_[position] = distance;
  }
  int operator[](size_t position) const { return distances_[position]; }

 private:
  std::vector<int> distances_;
};

// A join may find millions of pairs: sorting them polls `stop` (null for
// none).
void sort_pairs(std::vector<JoinPair>& pairs, StopCheck* stop) {
  stable_sort_counted(
      pairs.begin(), pairs.end(),
      [](const JoinPair& a, const JoinPair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
      },
      stop);
}

std::vector<JoinPair> pairs_within(const std::vector<MatrixEntry>& entries,
                                   const DistanceSink& distances, int cut, StopCheck* stop) {
  std::vector<JoinPair> pairs;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (distances[k] <= cut) pairs.push_back({entries[k].row, entries[k].column, distances[k]});
  }
  sort_pairs(pairs, stop);
  return pairs;
}

// One query's k best choices so far, by (distance, index), and the cut-off
// they set for the rest.
class BestChoices {
 public:
  BestChoices(int k, int limit) : k_(static_cast<size_t>(k)), limit_(limit) {}

  // The largest distance a choice may have and still enter; -1 for any.
  int cut() const {
    if (best_.size() < k_) return limit_;
    const int worst = best_.front().first;
    return limit_ < 0 ? worst : std::min(worst, limit_);
  }

  // A choice computed under `cut`, where cut + 1 stands for any distance
  // beyond it.
  void offer(int distance, int column, int cut) {
    if (cut >= 0 && distance > cut) return;
    const std::pair<int, int> choice{distance, column};
    if (best_.size() == k_) {
      if (!(choice < best_.front())) return;
      std::pop_heap(best_.begin(), best_.end());
      best_.pop_back();
    }
    best_.push_back(choice);
    std::push_heap(best_.begin(), best_.end());
  }

  // The row, best first, padded.
  void write(int* indices, int* distances) {
    std::sort_heap(best_.begin(), best_.end());
    for (size_t r = 0; r < k_; ++r) {
      const bool found = r < best_.size();
      indices[r] = found ? best_[r].second : -1;
      distances[r] = found ? best_[r].first : (limit_ < 0 ? kNoNeighbour : limit_ + 1);
    }
  }

 private:
  const size_t k_;
  const int limit_;
  // A max-heap: the worst of the best in front.
  std::vector<std::pair<int, int>> best_;
};

class NearestSearch {
 public:
  NearestSearch(const JoinSketches& sketches, const SizeOrder& order,
                const PairDistance<int>& pair_distance, const NearestOptions& options)
      : sketches_(sketches),
        order_(order),
        pair_distance_(pair_distance),
        options_(options),
        index_(label_index(sketches, kNearestPrefix)) {}

  // `stop` is the worker's flag, read before every choice: one query meets
  // thousands of choices, most too small to poll on their own.
  void search(int row, Stamps& stamps, RaisedFlag& stop, int* indices, int* distances) const {
    BestChoices best(options_.k, options_.max_distance);
    if (index_) try_seeds(row, stamps, best, stop);
    const int cut = best.cut();
    const int size = sketches_.row(row).size;
    if (index_ && cut >= 0 && cut < index_->length()) {
      // Every choice within the cut-off shares a token with the row within
      // both prefixes, and so was a seed, unless both have at most cut nodes.
      if (size <= cut) {
        const size_t last = order_.first_of_size(int64_t{cut} + 1);
        for (size_t position = 0; position < last; ++position) {
          try_choice(row, order_.column(position), stamps, best, stop);
        }
      }
    } else {
      scan_by_size(row, stamps, best, stop);
    }
    best.write(indices, distances);
  }

 private:
  // The choices that share one of the row's rarest tokens, the likeliest
  // first by their lower bound, until the bound passes the cut-off.
  void try_seeds(int row, Stamps& stamps, BestChoices& best, RaisedFlag& stop) const {
    std::vector<std::pair<int64_t, int>> seeds;
    const std::vector<int>& tokens = sketches_.row(row).tokens;
    const size_t prefix = std::min<size_t>(index_->length(), tokens.size());
    for (size_t position = 0; position < prefix; ++position) {
      for (const PrefixIndex::Posting& posting : index_->postings(tokens[position])) {
        const int column = posting.column;
        if (excluded(row, column) || !stamps.first_meeting(column, row)) continue;
        stop.throw_if_raised();
        seeds.emplace_back(pair_distance_.lower_bound({row, column}), column);
      }
    }
    std::sort(seeds.begin(), seeds.end());
    for (const auto& [bound, column] : seeds) {
      const int cut = best.cut();
      if (cut >= 0 && bound > cut) break;
      stop.throw_if_raised();
      best.offer(pair_distance_({row, column}, cut, 1, &stop), column, cut);
    }
  }

  // Every choice not met yet, nearest in size first, while its size may
  // still be within the cut-off.
  void scan_by_size(int row, Stamps& stamps, BestChoices& best, RaisedFlag& stop) const {
    const int size = sketches_.row(row).size;
    size_t up = order_.first_of_size(size);
    size_t down = up;
    while (up < order_.count() || down > 0) {
      const int64_t above = up < order_.count() ? order_.size(up) - size : -1;
      const int64_t below = down > 0 ? size - order_.size(down - 1) : -1;
      const bool take_up = below < 0 || (above >= 0 && above <= below);
      const int64_t difference = take_up ? above : below;
      const int window = sketches_.size_window(best.cut());
      if (window >= 0 && difference > window) break;
      const int column = order_.column(take_up ? up++ : --down);
      if (!stamps.met(column, row)) try_choice(row, column, stamps, best, stop);
    }
  }

  void try_choice(int row, int column, Stamps& stamps, BestChoices& best,
                  RaisedFlag& stop) const {
    if (excluded(row, column) || !stamps.first_meeting(column, row)) return;
    stop.throw_if_raised();
    const int cut = best.cut();
    const MatrixEntry entry{row, column};
    if (cut >= 0 && (sketches_.degree_bound(sketches_.row(row), sketches_.column(column)) > cut ||
                     pair_distance_.lower_bound(entry) > cut)) {
      return;
    }
    best.offer(pair_distance_(entry, cut, 1, &stop), column, cut);
  }

  bool excluded(int row, int column) const { return options_.one_collection && row == column; }

  const JoinSketches& sketches_;
  const SizeOrder& order_;
  const PairDistance<int>& pair_distance_;
  const NearestOptions& options_;
  const std::unique_ptr<const PrefixIndex> index_;
};

// The rows, largest first: their searches cost most, so they should not be
// the last to start.
std::vector<int> rows_largest_first(const JoinSketches& sketches) {
  std::vector<int> rows(sketches.rows());
  for (int t = 0; t < sketches.rows(); ++t) rows[t] = t;
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    return sketches.row(a).size > sketches.row(b).size;
  });
  return rows;
}

// The trees of one side in classes of trees equal in labels and shape: every
// distance of one is a distance of each, so the join searches among one tree
// of each class, the first, and gives its pairs to every member.
class EqualTrees {
 public:
  // Each tree's nodes count as work for `stop` (null for none).
  EqualTrees(const std::vector<MatrixTree>& side, StopCheck* stop) {
    std::unordered_map<uint64_t, std::vector<int>> classes_by_hash;
    std::vector<int> class_of(side.size());
    for (size_t t = 0; t < side.size(); ++t) {
      count_work(stop, side[t].tree->size());
      std::vector<int>& classes = classes_by_hash[hash_of(side[t])];
      const auto same = std::find_if(classes.begin(), classes.end(), [&](int c) {
        return equal_trees(side[t], representatives_[c]);
      });
      if (same != classes.end()) {
        class_of[t] = *same;
        continue;
      }
      class_of[t] = static_cast<int>(representatives_.size());
      classes.push_back(class_of[t]);
      representatives_.push_back(side[t]);
    }
    starts_.assign(representatives_.size() + 1, 0);
    for (const int c : class_of) ++starts_[c + 1];
    for (size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    members_.resize(side.size());
    std::vector<int> next(starts_.begin(), starts_.end() - 1);
    for (size_t t = 0; t < side.size(); ++t) members_[next[class_of[t]]++] = static_cast<int>(t);
  }

  const std::vector<MatrixTree>& representatives() const { return representatives_; }
  // The trees of class c, ascending, as [first, last).
  std::pair<const int*, const int*> members(int c) const {
    return {members_.data() + starts_[c], members_.data() + starts_[c + 1]};
  }
  int classes() const { return static_cast<int>(representatives_.size()); }

 private:
  static uint64_t hash_of(const MatrixTree& tree) {
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](int value) {
      hash = (hash ^ static_cast<uint32_t>(value)) * 1099511628211ull;
    };
    for (const int id : tree.label_ids) mix(id);
    for (const int leaf : tree.tree->as_given().rightmost_leaf) mix(leaf);
    return hash;
  }

  std::vector<MatrixTree> representatives_;
  std::vector<int> starts_;
  std::vector<int> members_;
};

// The pairs of the classes' members from the pairs of their representatives,
// with, in one collection, the pairs within each class at distance 0;
// ordered by (first, second). Each pair counts as work for `stop` (null for
// none): many equal trees give millions.
std::vector<JoinPair> expanded(const std::vector<JoinPair>& class_pairs, const EqualTrees& rows,
                               const EqualTrees* columns, StopCheck* stop) {
  std::vector<JoinPair> pairs;
  const auto add = [&pairs, stop](int i, int j, int distance) {
    pairs.push_back({i, j, distance});
    count_work(stop, 1);
  };
  if (columns == nullptr) {
    for (int c = 0; c < rows.classes(); ++c) {
      const auto [first, last] = rows.members(c);
      for (const int* i = first; i != last; ++i) {
        for (const int* j = i + 1; j != last; ++j) add(*i, *j, 0);
      }
    }
  }
  const EqualTrees& column_classes = columns == nullptr ? rows : *columns;
  for (const JoinPair& pair : class_pairs) {
    const auto [rows_first, rows_last] = rows.members(pair.first);
    const auto [columns_first, columns_last] = column_classes.members(pair.second);
    for (const int* i = rows_first; i != rows_last; ++i) {
      for (const int* j = columns_first; j != columns_last; ++j) {
        if (columns == nullptr) {
          add(std::min(*i, *j), std::max(*i, *j), pair.distance);
        } else {
          add(*i, *j, pair.distance);
        }
      }
    }
  }
  sort_pairs(pairs, stop);
  return pairs;
}

// Throws std::invalid_argument unless, with one collection, the rows and the
// columns are the same trees: the searches index one side for both.
void check_one_collection(const MatrixTrees& trees, bool one_collection) {
  if (!one_collection) return;
  if (trees.rows.size() != trees.columns.size()) {
    throw std::invalid_argument("one collection has " + std::to_string(trees.rows.size()) +
                                " row trees and " + std::to_string(trees.columns.size()) +
                                " column trees: they are the same trees");
  }
  for (size_t t = 0; t < trees.rows.size(); ++t) {
    if (trees.rows[t].tree != trees.columns[t].tree ||
        trees.rows[t].label_ids != trees.columns[t].label_ids) {
      throw std::invalid_argument("one collection has row tree " + std::to_string(t) +
                                  " unlike column tree " + std::to_string(t) +
                                  ": they are the same trees");
    }
  }
}

// The pairs a join of these trees looks at.
int64_t distinct_pairs(const MatrixTrees& trees, bool one_collection) {
  const int64_t rows = static_cast<int64_t>(trees.rows.size());
  return one_collection ? rows * (rows - 1) / 2
                        : rows * static_cast<int64_t>(trees.columns.size());
}

// The join itself, on trees of which no two are equal or where equal trees
// need not be told apart.
JoinResult join_trees(const MatrixTrees& trees, const JoinOptions& options,
                      StopRequest* stop_request, Progress* progress) {
  const int workers = std::max(options.workers, 1);
  // The trees' summaries take a while for large collections: they poll.
  CallerStop stop(stop_request);
  const MatrixCosts<int> costs(trees, workers, stop.check());
  const JoinSketches sketches(trees, options.one_collection, stop.check());
  // The filters find the label bound from the index's tokens where it
  // applies, and the size bound from the pair distance's summaries otherwise.
  const PairDistance<int> pair_distance(
      trees, costs,
      sketches.index_applies() ? PairBounds::kCheckedByCaller : PairBounds::kChecked,
      stop.check());
  const SizeOrder order(sketches);
  JoinResult result;
  result.counts.size_compatible =
      size_compatible_pairs(sketches, order, sketches.size_window(options.max_distance),
                            options.one_collection);
  const JoinCandidates candidates(sketches, order, pair_distance, options);
  const int threads = static_cast<int>(std::min<int64_t>(workers, std::max(sketches.rows(), 1)));
  std::vector<std::vector<MatrixEntry>> parts(threads);
  std::vector<JoinCounts> part_counts(threads);
  std::vector<Stamps> stamps(threads, Stamps(sketches.columns()));
  std::vector<Stamps> row_tokens(threads, Stamps(sketches.token_count()));
  run_items(sketches.rows(), threads, stop_request, nullptr,
            [&](int64_t row, int thread, RaisedFlag& flag) {
              candidates.collect(static_cast<int>(row), stamps[thread], row_tokens[thread],
                                 parts[thread], part_counts[thread], flag);
            });
  for (const JoinCounts& part : part_counts) add_counts(result.counts, part);
  std::vector<MatrixEntry> survivors = joined(parts);
  DistanceSink distances(survivors.size());
  PairPoolOptions pool;
  pool.workers = workers;
  pool.max_distance = options.max_distance;
  run_pair_pool(trees, pair_distance, survivors, pool, distances, stop_request, progress);
  result.pairs = pairs_within(survivors, distances, options.max_distance, stop.check());
  result.counts.within = static_cast<int64_t>(result.pairs.size());
  return result;
}

}  // namespace

JoinResult compute_join(const MatrixTrees& trees, const JoinOptions& options,
                        StopRequest* stop_request, Progress* progress) {
  if (options.max_distance < 0) {
    throw std::invalid_argument("a join's max_distance is " +
                                std::to_string(options.max_distance) + ": it is at least 0");
  }
  check_one_collection(trees, options.one_collection);
  // Before the classes, so that an error names the tree by its index in the
  // call.
  check_matrix_label_ids(trees);
  // Equal trees are at distance 0 only where a label into itself costs
  // nothing, and within one collection a member of a later class may come
  // first, which reverses its pairs: there the classes need symmetric costs.
  // Otherwise each pair of equal trees is computed as any other.
  const LabelCostRule rule(trees.costs);
  if (!rule.zero_diagonal() || (options.one_collection && !rule.symmetric())) {
    JoinResult result = join_trees(trees, options, stop_request, progress);
    result.counts.distinct = distinct_pairs(trees, options.one_collection);
    return result;
  }
  CallerStop stop(stop_request);
  const EqualTrees rows(trees.rows, stop.check());
  const std::optional<EqualTrees> columns =
      options.one_collection ? std::nullopt
                             : std::optional<EqualTrees>(std::in_place, trees.columns, stop.check());
  MatrixTrees distinct;
  distinct.rows = rows.representatives();
  distinct.columns = columns ? columns->representatives() : distinct.rows;
  distinct.costs = trees.costs;
  JoinResult result = join_trees(distinct, options, stop_request, progress);
  result.pairs = expanded(result.pairs, rows, columns ? &*columns : nullptr, stop.check());
  result.counts.distinct = distinct_pairs(distinct, options.one_collection);
  return result;
}

Neighbours compute_nearest(const MatrixTrees& trees, const NearestOptions& options,
                           StopRequest* stop_request, Progress* progress) {
  if (options.k < 1) {
    throw std::invalid_argument("k is " + std::to_string(options.k) +
                                ": a search asks for at least one neighbour");
  }
  check_one_collection(trees, options.one_collection);
  CallerStop stop(stop_request);
  const MatrixCosts<int> costs(trees, options.workers, stop.check());
  const PairDistance<int> pair_distance(trees, costs, PairBounds::kChecked, stop.check());
  const JoinSketches sketches(trees, options.one_collection, stop.check());
  const SizeOrder order(sketches);
  const NearestSearch search(sketches, order, pair_distance, options);
  // rows x k of each: a large k is gigabytes, checked and filled polling.
  const size_t cells = static_cast<size_t>(sketches.rows()) * options.k;
  const double bytes = 2.0 * cells * sizeof(int);
  check_working_memory(bytes, "the nearest neighbours");
  Neighbours neighbours;
  allocate_named("the nearest neighbours", bytes, [&] {
    neighbours.indices.reserve(cells);
    neighbours.distances.reserve(cells);
  });
  fill_counted(neighbours.indices, cells, 0, stop.check());
  fill_counted(neighbours.distances, cells, 0, stop.check());
  const std::vector<int> rows = rows_largest_first(sketches);
  const int threads = static_cast<int>(
      std::min<int64_t>(std::max(options.workers, 1), std::max(sketches.rows(), 1)));
  std::vector<Stamps> stamps(threads, Stamps(sketches.columns()));
  run_items(sketches.rows(), threads, stop_request, progress,
            [&](int64_t item, int thread, RaisedFlag& flag) {
              const int row = rows[item];
              const size_t start = static_cast<size_t>(row) * options.k;
              search.search(row, stamps[thread], flag, &neighbours.indices[start],
                            &neighbours.distances[start]);
            });
  return neighbours;
}

}  // namespace quorb
