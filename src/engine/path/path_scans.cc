// The scans of the path strategy (the decomposition is in path_strategy.cc).
//
// The forests of G that appear are those left after removing leftmost and
// rightmost roots: B(x, z), the nodes with preorder number at least x and
// postorder number at most z. A slice holds one F forest's distances to all
// of them, column z + 1 by row x, so that both ways of removing a root are
// a step along a row or a column. Inserting a node of G is such a step too;
// with integer costs, the summed insert costs of each forest (the empty
// forest's column) are subtracted, and the recurrence along it becomes a
// running minimum, so no addition is carried from cell to cell. Real sums
// round, and the rounding of those offsets would be carried from each stage
// into the next, so real costs add each node's insert cost as they go.
//
// Along one path node p with heavy child h, the F forests grow from F_h in
// three runs: the nodes right of h's subtree are added in postorder (each
// one the rightmost root of its forest), then those left of it in reverse
// preorder (each the leftmost root), and finally p itself.

#include "path/path_scans.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorb/details/int_grid.h"
#include "quorb/stop.h"
#include "runtime/lanes.h"
#include "runtime/memory_limits.h"
#include "runtime/worker_threads.h"

namespace quorb {

namespace {

// Whether the scans carry the insert costs as offsets (see the top of the
// file): only integer sums are exact.
template <typename Value>
constexpr bool kOffsetScans = std::is_integral_v<Value>;

// The costs in the path strategy's roles: F loses nodes, G gains them. When F
// is tree 2 the roles swap, and a relabel of f in F into g in G is the
// relabel of g in tree 1 into f in tree 2.
template <typename Value>
class RoleCosts {
 public:
  RoleCosts(const BasicRelabelCosts<Value>& relabel, const std::vector<Value>& deleted1,
            const std::vector<Value>& inserted2, bool swapped)
      : relabel_(relabel),
        swapped_(swapped),
        removed_(swapped ? inserted2 : deleted1),
        added_(swapped ? deleted1 : inserted2) {}

  const std::vector<Value>& removed() const { return removed_; }
  const std::vector<Value>& added() const { return added_; }

  // row[g] for every node g of G: relabelling f into g, capped at removing f
  // and adding g, which is never worse and keeps every sum inside an int.
  void relabel_row(int f, std::vector<Value>& row) const {
    const int g_nodes = static_cast<int>(added_.size());
    for (int g = 0; g < g_nodes; ++g) {
      const Value cost = swapped_ ? relabel_.cost(g, f) : relabel_.cost(f, g);
      row[g] = std::min(cost, removed_[f] + added_[g]);
    }
  }

 private:
  BasicRelabelCosts<Value> relabel_;
  bool swapped_;
  std::vector<Value> removed_;
  std::vector<Value> added_;
};

// A candidate for a forest that does not exist.
template <typename Value>
constexpr Value kNever = std::numeric_limits<Value>::max();

// cells[x] for x from m - 1 down to 0: the running minimum of the candidates
// (each less the insert costs of its forest, inserted_only[x]), from the
// empty forest's value `last` at row m.
template <typename Value>
using ScanDown = void (*)(const Value* candidates, const Value* inserted_only, int m, Value last,
                          Value* cells);

// Rows hi - 1 down to 0, from the running minimum of the rows above.
template <typename Value>
Value scan_rows_singly(const Value* candidates, const Value* inserted_only, int hi,
                       Value running, Value* cells) {
  for (int x = hi - 1; x >= 0; --x) {
    running = std::min(running, candidates[x]);
    cells[x] = running + inserted_only[x];
  }
  return running;
}

template <typename Value>
void scan_down_singly(const Value* candidates, const Value* inserted_only, int m, Value last,
                      Value* cells) {
  cells[m] = last;
  scan_rows_singly(candidates, inserted_only, m, last, cells);
}

// The scan for real costs, whose candidates carry no offsets: steps[x] is
// the insert cost of row x's node where it is in the forest, else 0.
void scan_down_stepwise(const double* candidates, const double* steps, int m, double last,
                        double* cells) {
  cells[m] = last;
  for (int x = m - 1; x >= 0; --x) cells[x] = std::min(candidates[x], cells[x + 1] + steps[x]);
}

// As scan_down_singly, a register's worth of rows at a time from the top and
// the rows left over one at a time.
template <typename Value>
__attribute__((target("avx2"))) void scan_down_in_blocks(const Value* candidates,
                                                         const Value* inserted_only, int m,
                                                         Value last, Value* cells) {
  constexpr int kWidth = kLanes<Value>;
  cells[m] = last;
  int hi = m;
  Lanes<Value> running = Lanes<Value>{} + last;
  for (; hi >= kWidth; hi -= kWidth) {
    const int base = hi - kWidth;
    running = min_lanes(suffix_min(load_lanes(candidates + base)), running);
    store_lanes(cells + base, running + load_lanes(inserted_only + base));
    running = Lanes<Value>{} + running[0];
  }
  scan_rows_singly(candidates, inserted_only, hi, running[0], cells);
}

// The left run's candidates in column c (see add_left_node), in a function
// of their own so that the compiler knows that writing the candidates changes
// nothing the loop reads, and vectorises it.
template <typename Value>
void left_candidates(int m, int c, Value removed, const Value* __restrict prev,
                     const Value* __restrict rest, const Value* __restrict subtree_dist,
                     const int* __restrict post, const int* __restrict size,
                     const Value* __restrict inserted_only, Value* __restrict candidates) {
  for (int x = 0; x < m; ++x) {
    const Value matched = subtree_dist[x] + rest[x + size[x]] - inserted_only[x];
    candidates[x] =
        std::min(prev[x] + removed - inserted_only[x], post[x] < c ? matched : kNever<Value>);
  }
}

// One row of a run's table, by column: cell c of lane k at base[c * stride + k].
template <class Cell>
struct LaneRow {
  Cell* base;
  int64_t stride;
  Cell* at(int c) const { return base + c * stride; }
};

// One path node's three runs (see the top of the file). The right run of
// more than one node fills a slice of its own; everything else goes column
// by column in one pass, which keeps only a few columns of the intermediate
// forests.
struct PathStep {
  int p = -1;
  int left_count = 0;       // the nodes before the heavy child h, h - 1 down
  int left_ring = 1;        // the rows of the left run's table
  int heavy_child = -1;
  int right_leaf = -1;      // the single node right of h's subtree, if one
};

// One slice a path fills on the way up: the right run of more than one node
// beside a path node, or the path node's step. Each stage reads the slice of
// the one before it (none for the first, the empty forest's).
struct Stage {
  int right_first = -1;  // a right run's first node in preorder
  int right_count = 0;   // and its nodes, more than one
  PathStep step;

  bool is_right_run() const { return right_count > 1; }
};

// A group's progress, on a cache line of its own: the columns done, raised
// every few columns while the next group reads it, and whether the thread of
// the next group has filled its share of a right run.
struct alignas(64) GroupProgress {
  std::atomic<int> columns{0};
  std::atomic<int> helped{0};
};

// How a group on one thread waits for the columns of the group before it on
// another, and tells the next one of its own. A run on one thread has
// neither and never waits; `abandoned` is raised when a thread of the run
// fails, so that no other waits for ever.
class Handover {
 public:
  Handover() = default;
  Handover(const GroupProgress* input, GroupProgress* output,
           const std::atomic<bool>* abandoned)
      : input_(input), output_(output), abandoned_(abandoned) {}

  bool across_threads() const { return output_ != nullptr; }

  // Returns once column c of the input slice is complete.
  void wait_for_column(int c) {
    if (input_ != nullptr && c >= columns_seen_) columns_seen_ = wait_above(input_->columns, c);
  }

  // Column c of the output slice is complete; the next group hears of it
  // every few columns, which spares the cache line the trips between cores.
  void column_done(int c, int last) const {
    if (output_ == nullptr || ((c + 1) % kColumnsPerHandover != 0 && c != last)) return;
    output_->columns.store(c + 1, std::memory_order_release);
  }

  // The next group's thread has filled its share of this group's right run.
  void report_help() const { output_->helped.store(1, std::memory_order_release); }
  void wait_for_help() const { wait_above(output_->helped, 0); }

 private:
  static constexpr int kColumnsPerHandover = 4;
  static constexpr int kSpinsBeforeYield = 1 << 12;

  // The value once above `least`.
  int wait_above(const std::atomic<int>& value, int least) const {
    int spins = 0;
    for (;;) {
      const int seen = value.load(std::memory_order_acquire);
      if (seen > least) return seen;
      if (abandoned_->load(std::memory_order_relaxed)) throw Stopped();
      // A column takes microseconds: the wait is short unless the group
      // before fills a whole right run first.
      if (++spins < kSpinsBeforeYield) {
        __builtin_ia32_pause();
      } else {
        std::this_thread::yield();
      }
    }
  }

  const GroupProgress* input_ = nullptr;
  GroupProgress* output_ = nullptr;
  const std::atomic<bool>* abandoned_ = nullptr;
  int columns_seen_ = 0;
};

// Rows first to end - 1 of a slice, whole lane blocks.
struct RowRange {
  int first;
  int end;
};

// What the scans of the stages share: F, G, the costs, the subtree distances
// (each path node's row written by its own stage, the rows off the path read
// only) and how cells are scanned.
template <typename Value>
struct ScanInputs {
  const Shape& f;
  const Shape& g;
  const RoleCosts<Value>& costs;
  const std::vector<Value>& subtree_added;
  Grid<Value>& tree_dist;
  ScanDown<Value> scan;
};

// The scans of one stage at a time, in columns and a run table of their own:
// a thread has one for each stage of a group.
template <typename Value>
class StageScans {
 public:
  static constexpr int kWidth = kLanes<Value>;

  StageScans(const ScanInputs<Value>& inputs, int width)
      : in_(inputs),
        m_(inputs.g.nodes()),
        width_(width),
        relabel_(m_),
        candidates_(m_),
        matched_(m_),
        right_columns_{std::vector<Value>(width_), std::vector<Value>(width_)},
        left_column_(width_),
        empty_column_(width_),
        step_column_(kOffsetScans<Value> ? 0 : width_),
        zero_column_(kOffsetScans<Value> ? 0 : width_) {}

  // The right run of `stage`: out becomes its slice from in's, in the rows
  // of `rows`.
  void fill_right_run(const Stage& stage, const Grid<Value>& in, Grid<Value>& out, RowRange rows,
                      StopCheck* stop) {
    stop_ = stop;
    add_right_nodes(stage.right_first, stage.right_count, in, out, rows);
  }

  // The path node's step, column by column (see path_node_column): the
  // single right node (if any), the left run and p itself on top of in's
  // forest (the empty forest when in is null); out becomes F_p's slice.
  void begin_path_node(const PathStep& step, const Grid<Value>* in, Grid<Value>& out,
                       StopCheck* stop) {
    stop_ = stop;
    step_ = step;
    in_slice_ = in;
    out_slice_ = &out;
    begin_root(step.p);
    size_run_table(static_cast<size_t>(step.left_ring) * width_);
  }

  // Column c of the path node's slice, from columns 0 to c of the input, so
  // that a stage on another thread may fill the later ones meanwhile.
  void path_node_column(int c) {
    advance_empty_column(c);
    const Value* forest = in_slice_ != nullptr ? in_slice_->row(c) : empty_column_.data();
    if (step_.right_leaf >= 0) forest = add_right_leaf(step_.right_leaf, c, *in_slice_);
    if (step_.left_count > 0) forest = add_left_nodes(step_, c, forest);
    add_root(step_.p, c, forest, out_slice_->row(c));
  }

 private:
  // Moves empty_column_ from column c - 1 to column c: B(x, c - 1) gains
  // the node with postorder number c - 1 wherever x is at most that node,
  // and for real costs the step of that node's row becomes its insert cost.
  void advance_empty_column(int c) {
    if (c == 0) {
      std::fill(empty_column_.begin(), empty_column_.end(), 0);
      std::fill(step_column_.begin(), step_column_.end(), 0);
      return;
    }
    const int b = in_.g.node_at_post[c - 1];
    const Value added_b = in_.costs.added()[b];
    Value* const column = empty_column_.data();
    for (int x = 0; x <= b; ++x) column[x] += added_b;
    if constexpr (!kOffsetScans<Value>) step_column_[b] = added_b;
  }

  // What the candidates of a column are offset by, and what the scan adds
  // from row to row: the empty forest's column for both with integer costs,
  // no offset and each row's own insert cost with real ones.
  const Value* offsets() const {
    return kOffsetScans<Value> ? empty_column_.data() : zero_column_.data();
  }
  const Value* scan_steps() const {
    return kOffsetScans<Value> ? empty_column_.data() : step_column_.data();
  }

  // The right run: out becomes in's forest plus the `count` nodes of F from
  // preorder number `first` on, added in postorder, each the rightmost root
  // once added.
  // Rows x are independent, so kWidth of them are evaluated side by side,
  // and the threads of a run may share them.
  void add_right_nodes(int first, int count, const Grid<Value>& in, Grid<Value>& out,
                       RowRange rows) {
    const Shape& f = in_.f;
    // The range's subtrees are consecutive in postorder too.
    const int first_post = f.post[first] - f.size[first] + 1;
    const int ring = run_ring_rows(f, first, count);
    size_run_table(static_cast<size_t>(ring) * (m_ + 1) * kWidth);
    for (int x0 = rows.first; x0 < rows.end; x0 += kWidth) {
      const auto run_row = [&](int r) {
        return run_.data() + static_cast<int64_t>((r - 1) % ring) * (m_ + 1) * kWidth;
      };
      const auto read_row = [&](int r) {
        return r == 0 ? LaneRow<const Value>{in.row(0) + x0, width_}
                      : LaneRow<const Value>{run_row(r), kWidth};
      };
      const auto write_row = [&](int r) {
        return r == count ? LaneRow<Value>{out.row(0) + x0, width_}
                          : LaneRow<Value>{run_row(r), kWidth};
      };
      for (int r = 1; r <= count; ++r) {
        const int a = f.node_at_post[first_post + r - 1];
        add_right_node(a, x0, read_row(r - 1), read_row(r - f.size[a]), write_row(r));
      }
    }
  }

  // prev: the forest without a; rest: without a's subtree.
  void add_right_node(int a, int x0, LaneRow<const Value> prev, LaneRow<const Value> rest,
                      LaneRow<Value> cur) {
    const Value removed = in_.costs.removed()[a];
    const Value* const subtree_dist = in_.tree_dist.row(a);
    const int* const node_at_post = in_.g.node_at_post.data();
    const int* const size = in_.g.size.data();
    const Value* const added = in_.costs.added().data();
    // The summed insert costs of B(x, z) for each lane, grown with z.
    Value inserted_only[kWidth] = {};
    Value running[kWidth];
    for (int k = 0; k < kWidth; ++k) running[k] = cur.at(0)[k] = prev.at(0)[k] + removed;
    const int m = m_;
    for (int z = 0; z < m; ++z) {
      const int c = z + 1;
      const int b = node_at_post[z];
      const Value matched = subtree_dist[b];
      const Value* const below = prev.at(c);
      const Value* const beside = rest.at(c - size[b]);
      const Value added_b = added[b];
      Value* const cell = cur.at(c);
      for (int k = 0; k < kWidth; ++k) {
        // b is in B(x, z) only when x <= b.
        const Value step = b >= x0 + k ? added_b : 0;
        if constexpr (kOffsetScans<Value>) {
          inserted_only[k] += step;
        } else {
          running[k] += step;
        }
        const Value candidate =
            b >= x0 + k ? std::min(below[k] + removed, matched + beside[k]) - inserted_only[k]
                        : kNever<Value>;
        running[k] = std::min(running[k], candidate);
        cell[k] = running[k] + inserted_only[k];
      }
    }
    count_work(static_cast<int64_t>(m_) * kWidth);
  }

  // Column c of the forest in plus the leaf a as its rightmost root. The
  // previous column is kept from the call before, for c - 1.
  const Value* add_right_leaf(int a, int c, const Grid<Value>& in) {
    Value* const cur = right_columns_[c & 1].data();
    const Value* const before = right_columns_[(c + 1) & 1].data();
    const Value* const below = in.row(c);
    const Value removed = in_.costs.removed()[a];
    const int m = m_;
    if (c == 0) {
      for (int x = 0; x <= m; ++x) cur[x] = below[x] + removed;
      return cur;
    }
    // b, the node with postorder number z = c - 1, is in B(x, z) for x <= b.
    const int b = in_.g.node_at_post[c - 1];
    const Value added_b = in_.costs.added()[b];
    const Value matched = in_.tree_dist.row(a)[b];
    const Value* const beside = in.row(c - in_.g.size[b]);
    for (int x = 0; x <= b; ++x) {
      cur[x] = std::min(std::min(below[x] + removed, matched + beside[x]), before[x] + added_b);
    }
    std::copy(before + b + 1, before + m + 1, cur + b + 1);
    count_work(m);
    return cur;
  }

  // Column c of the left run from `forest`: the nodes before h in preorder
  // added from h - 1 down, each the leftmost root once added.
  const Value* add_left_nodes(const PathStep& step, int c, const Value* forest) {
    const int h = step.heavy_child;
    const int count = step.left_count;
    const int ring = step.left_ring;
    const auto run_row = [&](int l) {
      return run_.data() + static_cast<int64_t>((l - 1) % ring) * width_;
    };
    const auto read_row = [&](int l) -> const Value* { return l == 0 ? forest : run_row(l); };
    const auto write_row = [&](int l) { return l == count ? left_column_.data() : run_row(l); };
    for (int l = 1; l <= count; ++l) {
      const int a = h - l;
      add_left_node(a, c, read_row(l - 1), read_row(l - in_.f.size[a]), write_row(l));
    }
    return left_column_.data();
  }

  void add_left_node(int a, int c, const Value* prev, const Value* rest, Value* cur) {
    const Value removed = in_.costs.removed()[a];
    const Value* const subtree_dist = in_.tree_dist.row(a);
    const int* const post = in_.g.post.data();
    const int* const size = in_.g.size.data();
    const Value* const inserted_only = offsets();
    Value* const candidates = candidates_.data();
    const int m = m_;
    // Rows x outside B(x, z) (postorder number above z = c - 1) repeat the
    // row below, in prev as in the empty forest's column, so their first
    // candidate repeats one already taken; matching x's subtree is not open
    // to them.
    left_candidates(m, c, removed, prev, rest, subtree_dist, post, size, inserted_only,
                    candidates);
    scan_down(candidates, prev[m] + removed, cur);
    count_work(m);
  }

  void begin_root(int p) {
    in_.costs.relabel_row(p, relabel_);
    std::fill(matched_.begin(), matched_.end(), kNever<Value>);
  }

  // Column c of F_p's slice from that of its children's subtrees; p's row of
  // subtree distances is filled on the way, each one in the column of its G
  // subtree.
  void add_root(int p, int c, const Value* children, Value* cell) {
    const Value removed = in_.costs.removed()[p];
    const Value* const inserted_only = offsets();
    Value* const candidates = candidates_.data();
    // matched[x]: matching F_p and x's subtree whole, with integer costs less
    // the subtree's insert costs; open to the columns after the one that
    // finds it. Real costs add the insert costs of the forest right of the
    // subtree instead.
    Value* const matched = matched_.data();
    const int m = m_;
    if constexpr (kOffsetScans<Value>) {
      for (int x = 0; x < m; ++x) {
        candidates[x] = std::min(children[x] + removed - inserted_only[x], matched[x]);
      }
    } else {
      const int* const size = in_.g.size.data();
      const Value* const empty = empty_column_.data();
      for (int x = 0; x < m; ++x) {
        candidates[x] = std::min(children[x] + removed, matched[x] + empty[x + size[x]]);
      }
    }
    // The one node whose own subtree is B(b, z): p is relabelled into it.
    const int b = c > 0 ? in_.g.node_at_post[c - 1] : -1;
    if (b >= 0) {
      candidates[b] = std::min(children[b] + removed, children[b + 1] + relabel_[b]) -
                      inserted_only[b];
    }
    scan_down(candidates, children[m] + removed, cell);
    if (b >= 0) {
      in_.tree_dist.row(p)[b] = cell[b];
      matched[b] = kOffsetScans<Value> ? cell[b] - in_.subtree_added[b] : cell[b];
    }
    count_work(m_);
  }

  void size_run_table(size_t cells) {
    allocate_named("a run table of the path strategy", static_cast<double>(cells) * sizeof(Value),
                   [&] { run_.resize(cells); });
  }

  void scan_down(const Value* candidates, Value last, Value* cells) const {
    in_.scan(candidates, scan_steps(), m_, last, cells);
  }

  void count_work(int64_t cells) {
    if (stop_ != nullptr) stop_->add_work(cells);
  }

  ScanInputs<Value> in_;
  const int m_;
  const int width_;
  StopCheck* stop_ = nullptr;
  PathStep step_;
  const Grid<Value>* in_slice_ = nullptr;
  Grid<Value>* out_slice_ = nullptr;
  std::vector<Value> relabel_;
  std::vector<Value> candidates_;
  std::vector<Value> matched_;
  std::vector<Value> right_columns_[2];
  std::vector<Value> left_column_;
  std::vector<Value> empty_column_;
  // Real costs only (see offsets).
  std::vector<Value> step_column_;
  std::vector<Value> zero_column_;
  std::vector<Value> run_;
};

// Consecutive stages that one thread fills together, column by column, so
// that each reads the column the one before it has just written while it is
// still in the cache; a right run is a group of its own.
struct Group {
  int first;
  int count;
};

std::vector<Group> group_stages(const std::vector<Stage>& stages, int per_group) {
  std::vector<Group> groups;
  for (int s = 0; s < static_cast<int>(stages.size()); ++s) {
    const bool joins = !groups.empty() && groups.back().count < per_group &&
                       !stages[s].is_right_run() &&
                       !stages[groups.back().first].is_right_run();
    if (joins) {
      ++groups.back().count;
    } else {
      groups.push_back({s, 1});
    }
  }
  return groups;
}

// One path's groups and the slices they fill. On T threads, thread t takes
// groups t, t + T, ...; a group's last stage writes slice g modulo T + 1,
// which the next group reads and which only the thread of that next group
// refills, once done with it. The other stages of a group write slices of
// their thread's own, per_group - 1 of them.
template <typename Value>
struct PathRun {
  const std::vector<Stage>& stages;
  const std::vector<Group>& groups;
  std::vector<Grid<Value>>& slices;
  int threads;
  int per_group;
  // Null on one thread.
  std::vector<GroupProgress>* columns_done;
  const std::atomic<bool>* abandoned;

  const Grid<Value>* input(int g) const {
    return g == 0 ? nullptr : &slices[(g - 1) % (threads + 1)];
  }
  Grid<Value>& output(int g, int j) const {
    if (j == groups[g].count - 1) return slices[g % (threads + 1)];
    return slices[threads + 1 + (g % threads) * (per_group - 1) + j];
  }
  Handover handover(int g) const {
    if (columns_done == nullptr) return {};
    return {g == 0 ? nullptr : &(*columns_done)[g - 1], &(*columns_done)[g], abandoned};
  }
};

// The slices of a run on `threads` threads with groups of per_group stages.
inline int run_slices(int threads, int per_group) {
  return threads * (per_group - 1) + threads + 1;
}

// A right run across threads: its own thread fills the lower rows, the
// thread of the next group, which would only wait for it, the upper ones.
// The shares meet on a cache line's boundary.
inline std::array<RowRange, 2> right_run_shares(int m) {
  constexpr int kLineCells = 64 / sizeof(int);
  const int split = std::max((m + 1) / 2 / kLineCells * kLineCells, kLineCells);
  return {RowRange{0, std::min(split, m + 1)}, RowRange{std::min(split, m + 1), m + 1}};
}

// The share of the right run of group g that the next group's thread fills.
template <typename Value>
inline void help_right_run(StageScans<Value>& scans, const PathRun<Value>& run, int g,
                           StopCheck* stop) {
  Handover handover = run.handover(g);
  const int m = run.slices[0].rows() - 1;
  handover.wait_for_column(m);
  scans.fill_right_run(run.stages[run.groups[g].first], *run.input(g), run.output(g, 0),
                       right_run_shares(m)[1], stop);
  handover.report_help();
}

// Group g of the run, with the scans of one thread, one per stage.
template <typename Value>
inline void fill_group(std::vector<StageScans<Value>>& scans, const PathRun<Value>& run, int g,
                       StopCheck* stop) {
  const Group& group = run.groups[g];
  Handover handover = run.handover(g);
  const int m = run.slices[0].rows() - 1;
  if (run.stages[group.first].is_right_run()) {
    handover.wait_for_column(m);
    const RowRange all{0, m + 1};
    const RowRange rows = handover.across_threads() ? right_run_shares(m)[0] : all;
    scans[0].fill_right_run(run.stages[group.first], *run.input(g), run.output(g, 0), rows,
                            stop);
    if (handover.across_threads()) handover.wait_for_help();
    handover.column_done(m, m);
    return;
  }
  for (int j = 0; j < group.count; ++j) {
    const Grid<Value>* in = j == 0 ? run.input(g) : &run.output(g, j - 1);
    scans[j].begin_path_node(run.stages[group.first + j].step, in, run.output(g, j), stop);
  }
  for (int c = 0; c <= m; ++c) {
    handover.wait_for_column(c);
    for (int j = 0; j < group.count; ++j) scans[j].path_node_column(c);
    handover.column_done(c, m);
  }
}

// Groups t, t + T, ... of the run, in order.
template <typename Value>
inline void fill_groups(std::vector<StageScans<Value>>& scans, const PathRun<Value>& run, int t,
                        StopCheck* stop) {
  for (int g = t; g < static_cast<int>(run.groups.size()); g += run.threads) {
    const bool after_right_run = g > 0 && run.stages[run.groups[g - 1].first].is_right_run();
    if (run.threads > 1 && after_right_run) help_right_run(scans[0], run, g - 1, stop);
    fill_group(scans, run, g, stop);
  }
}

template <typename Value>
using GroupFiller = void (*)(std::vector<StageScans<Value>>&, const PathRun<Value>&, int,
                             StopCheck*);

// The scans with everything they call inlined, once for the x86-64 baseline
// and once for AVX2, whose lane minimum and blend the slices' loops are
// made of. The processor's features are read at run time, as in the keyroot
// kernel.
template <typename Value>
__attribute__((flatten)) void fill_groups_baseline(std::vector<StageScans<Value>>& scans,
                                                   const PathRun<Value>& run, int t,
                                                   StopCheck* stop) {
  fill_groups(scans, run, t, stop);
}

template <typename Value>
__attribute__((target("avx2"), flatten)) void fill_groups_avx2(
    std::vector<StageScans<Value>>& scans, const PathRun<Value>& run, int t, StopCheck* stop) {
  fill_groups(scans, run, t, stop);
}

// The path from `top` down, as the stages that fill its slices from the
// deepest node up. The path's last node is a leaf on top of the empty
// forest.
std::vector<Stage> path_stages(const Shape& f, int top) {
  std::vector<int> path;
  for (int p = top; p != -1; p = f.heavy_child[p]) path.push_back(p);
  std::vector<Stage> stages;
  for (int i = static_cast<int>(path.size()) - 1; i >= 0; --i) {
    Stage node;
    node.step.p = path[i];
    if (i + 1 < static_cast<int>(path.size())) {
      const int h = path[i + 1];
      const int right_count = f.rightmost_leaf[node.step.p] - f.rightmost_leaf[h];
      const int first = f.rightmost_leaf[h] + 1;
      if (right_count == 1) {
        node.step.right_leaf = first;
      } else if (right_count > 1) {
        Stage right_run;
        right_run.right_first = first;
        right_run.right_count = right_count;
        stages.push_back(right_run);
      }
      node.step.heavy_child = h;
      node.step.left_count = h - node.step.p - 1;
      node.step.left_ring = run_ring_rows(f, node.step.p + 1, node.step.left_count);
    }
    stages.push_back(node);
  }
  return stages;
}

// Below this many cells a path runs on the calling thread: starting threads
// and handing columns over would cost more than they save.
constexpr double kThreadedPathCells = double{1 << 22};

// On more than one thread, two stages a group: a path of stages that
// alternate between two kinds (a zig-zag's left and right leaves) gives each
// thread a share of both. One thread keeps one stage a group, in two slices.
constexpr int kStagesPerThreadedGroup = 2;

int stages_per_group(int threads) { return threads == 1 ? 1 : kStagesPerThreadedGroup; }

// The threads a path runs on, at most `threads`.
int threads_for_path(const std::vector<Stage>& stages, int m, int threads) {
  const double cells = static_cast<double>(stages.size()) * (m + 1.0) * (m + 1.0);
  if (threads == 1 || cells < kThreadedPathCells) return 1;
  const int groups = static_cast<int>(group_stages(stages, stages_per_group(threads)).size());
  return std::min(threads, groups);
}

// The scan of a column's rows. The processor's features are read at run
// time, as in the keyroot kernel.
template <typename Value>
ScanDown<Value> row_scan() {
  if constexpr (kOffsetScans<Value>) {
    return __builtin_cpu_supports("avx2") ? scan_down_in_blocks<Value> : scan_down_singly<Value>;
  } else {
    return scan_down_stepwise;
  }
}

template <typename Value>
class SliceScans {
 public:
  static constexpr int kWidth = kLanes<Value>;

  SliceScans(const Shape& f, const Shape& g, const RoleCosts<Value>& costs, int threads,
             CallerStop& stop)
      : f_(f),
        g_(g),
        costs_(costs),
        threads_(threads),
        stop_(stop),
        m_(g.nodes()),
        width_((m_ + 1 + kWidth - 1) / kWidth * kWidth),
        subtree_added_(subtree_sums(g_, costs_.added())),
        // Zero, not uninitialised: rows are read, and their sums discarded,
        // before they are filled.
        tree_dist_(f.nodes(), m_, 0, "the subtree distances"),
        relabel_(m_) {
    const int slices = path_slices(threads_);
    slices_.reserve(slices);
    for (int s = 0; s < slices; ++s) slices_.emplace_back(m_ + 1, width_, 0, "a forest slice");
    const ScanInputs<Value> inputs{f_, g_, costs_, subtree_added_, tree_dist_, scan_};
    scans_.resize(threads_);
    for (std::vector<StageScans<Value>>& scans : scans_) {
      scans.reserve(stages_per_group(threads_));
      for (int j = 0; j < stages_per_group(threads_); ++j) scans.emplace_back(inputs, width_);
    }
  }

  void fill() {
    const std::vector<char> top = path_tops(f_);
    // A path needs the rows of the subtrees hanging off it, whose tops come
    // later in preorder.
    for (int v = f_.nodes() - 1; v >= 0; --v) {
      if (!top[v]) continue;
      if (f_.size[v] == 1) {
        fill_single_node_row(v);
      } else {
        fill_path_rows(v);
      }
    }
  }

  Grid<Value> subtree_distances() && { return std::move(tree_dist_); }

 private:
  // The summed costs of each node's subtree, from its children's: real
  // sums then round to the subtree's own size, not to the whole tree's.
  static std::vector<Value> subtree_sums(const Shape& shape, const std::vector<Value>& costs) {
    std::vector<Value> sums(costs);
    for (int g = shape.nodes() - 1; g >= 0; --g) {
      for (int child = g + 1; child <= shape.rightmost_leaf[g];
           child = shape.rightmost_leaf[child] + 1) {
        sums[g] += sums[child];
      }
    }
    return sums;
  }

  // A single node f against every subtree of G: insert the subtree and either
  // remove f or relabel it into the subtree's cheapest node.
  void fill_single_node_row(int f) {
    costs_.relabel_row(f, relabel_);
    std::vector<Value> best(m_);
    for (int g = m_ - 1; g >= 0; --g) {
      best[g] = relabel_[g] - costs_.added()[g];
      for (int child = g + 1; child <= g_.rightmost_leaf[g];
           child = g_.rightmost_leaf[child] + 1) {
        best[g] = std::min(best[g], best[child]);
      }
    }
    Value* row = tree_dist_.row(f);
    for (int g = 0; g < m_; ++g) {
      row[g] = subtree_added_[g] + std::min(costs_.removed()[f], best[g]);
    }
  }

  void fill_path_rows(int top) {
    const std::vector<Stage> stages = path_stages(f_, top);
    const int threads = threads_for_path(stages, m_, threads_);
    const std::vector<Group> groups = group_stages(stages, stages_per_group(threads));
    const PathRun<Value> run{stages, groups, slices_, threads, stages_per_group(threads),
                             nullptr, nullptr};
    if (threads == 1) {
      fill_groups_(scans_[0], run, 0, stop_.check());
    } else {
      fill_on_threads(run);
    }
  }

  // Each group follows the one before it, on another thread, a column or
  // more behind, so that the threads fill their slices at once.
  void fill_on_threads(PathRun<Value> run) {
    std::vector<GroupProgress> columns_done(run.groups.size());
    std::atomic<bool> abandoned{false};
    run.columns_done = &columns_done;
    run.abandoned = &abandoned;
    StopControl* const control = stop_.control();
    const auto worker = [&](int t) {
      std::optional<StopCheck> stop;
      if (control != nullptr) stop.emplace(*control, false);
      try {
        fill_groups_(scans_[t], run, t, stop ? &*stop : nullptr);
      } catch (...) {
        abandoned.store(true, std::memory_order_relaxed);
        throw;
      }
    };
    WhileRunning while_running;
    while_running.cut_short = [&abandoned] { abandoned.store(true, std::memory_order_relaxed); };
    if (control != nullptr) while_running.poll = [control] { control->poll(); };
    run_on_threads(run.threads, worker, while_running);
  }

  const Shape& f_;
  const Shape& g_;
  const RoleCosts<Value>& costs_;
  const int threads_;
  CallerStop& stop_;
  const int m_;
  const int width_;
  const ScanDown<Value> scan_ = row_scan<Value>();
  const GroupFiller<Value> fill_groups_ = __builtin_cpu_supports("avx2")
                                              ? fill_groups_avx2<Value>
                                              : fill_groups_baseline<Value>;
  std::vector<Value> subtree_added_;
  Grid<Value> tree_dist_;
  std::vector<Grid<Value>> slices_;
  std::vector<Value> relabel_;
  // Per thread, one for each stage of a group.
  std::vector<std::vector<StageScans<Value>>> scans_;
};

}  // namespace

int path_slices(int threads) { return run_slices(threads, stages_per_group(threads)); }

int path_run_tables(int threads) { return threads * stages_per_group(threads); }

int path_threads(const Shape& f, int m, int threads) {
  if (threads <= 1) return 1;
  const std::vector<char> top = path_tops(f);
  int most = 1;
  for (int v = 0; v < f.nodes(); ++v) {
    if (!top[v] || f.size[v] == 1) continue;
    most = std::max(most, threads_for_path(path_stages(f, v), m, threads));
  }
  return most;
}

template <typename Value>
Grid<Value> scan_heavy_paths(const Shape& f, const Shape& g, const BasicPairCosts<Value>& costs,
                             const std::vector<Value>& deleted1,
                             const std::vector<Value>& inserted2, bool swapped, int threads,
                             CallerStop& stop) {
  const RoleCosts<Value> role_costs(costs.relabel, deleted1, inserted2, swapped);
  SliceScans<Value> scans(f, g, role_costs, threads, stop);
  scans.fill();
  return std::move(scans).subtree_distances();
}

template IntGrid scan_heavy_paths(const Shape&, const Shape&, const PairCosts&,
                                  const std::vector<int>&, const std::vector<int>&, bool, int,
                                  CallerStop&);
template RealGrid scan_heavy_paths(const Shape&, const Shape&, const RealPairCosts&,
                                   const std::vector<double>&, const std::vector<double>&, bool,
                                   int, CallerStop&);

}  // namespace quorb
