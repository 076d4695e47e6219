// Exact tree edit distance between two ordered, labelled trees.
//
// A tree is given as two parallel arrays in preorder: one label per node and
// one parent index per node (negative for a root; node 0 is the root whose
// subtree the result concerns). Deleting or inserting a node costs 1;
// relabelling node x of tree 1 into node y of tree 2 costs cost_matrix[x][y].
//
// The engine is the keyroot dynamic programme on preorder numbering, with
// rightmost leaves in the place of leftmost leaves, scheduled in waves of
// independent keyroot pairs that may run on worker threads.

#ifndef QUORB_TREE_EDIT_DISTANCE_H_
#define QUORB_TREE_EDIT_DISTANCE_H_

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Entry points. Both return the distance between the subtree of node 0 of
// tree 1 and the subtree of node 0 of tree 2.
int compute_tree_edit_distance(const std::vector<std::string>& labels1,
                               const std::vector<int>& parents1,
                               const std::vector<std::string>& labels2,
                               const std::vector<int>& parents2,
                               const std::vector<std::vector<int>>& cost_matrix,
                               int num_threads);

// As above, with relabel cost 0 for byte-equal labels and 1 otherwise.
int compute_tree_edit_distance_uniform(const std::vector<std::string>& labels1,
                                       const std::vector<int>& parents1,
                                       const std::vector<std::string>& labels2,
                                       const std::vector<int>& parents2,
                                       int num_threads);

// Tree preparation.

// One list per node with its children in ascending order; nodes with a
// negative parent are in no list.
std::vector<std::vector<int>> build_children(const std::vector<int>& parents);

// For each node, the leaf reached by always taking the last child: in
// preorder, the last index of the node's subtree.
std::vector<int> compute_rightmost_leaves(
    const std::vector<std::vector<int>>& children);

// For each distinct rightmost leaf, the smallest node that has it, in strictly
// descending order (node 0 last).
std::vector<int> compute_keyroots(const std::vector<int>& rightmost_leaf);

namespace quorb {

// A rows x columns matrix of ints in one allocation, row after row, so that
// neighbouring rows are neighbours in memory. `what` names the matrix in the
// MemoryError of an allocation that fails.
class IntGrid {
 public:
  IntGrid() = default;
  // Cells uninitialised: the first write to each is its first touch, in
  // whichever thread makes it.
  IntGrid(int rows, int columns, const char* what);
  IntGrid(int rows, int columns, int value, const char* what);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int* row(int r) { return data_.get() + static_cast<int64_t>(r) * columns_; }
  const int* row(int r) const {
    return data_.get() + static_cast<int64_t>(r) * columns_;
  }

 private:
  struct Free {
    void operator()(int* cells) const { std::free(cells); }
  };
  std::unique_ptr<int[], Free> data_;
  int rows_ = 0;
  int columns_ = 0;
};

// The relabel cost of node x of tree 1 into node y of tree 2, in the node
// numbering the computation works in. With `rows` set it is
// rows[x][columns[y]], which reads a caller's matrix or a table over labels
// where it lies, through a renumbering of its rows and columns. Without, it
// is unit_cost for different label ids and 0 for equal ones.
struct RelabelCosts {
  const int* const* rows = nullptr;
  const int* columns = nullptr;
  const int* label_ids1 = nullptr;
  const int* label_ids2 = nullptr;
  int unit_cost = 1;

  int cost(int x, int y) const {
    return rows != nullptr ? rows[x][columns[y]]
                           : unit_cost * (label_ids1[x] != label_ids2[y]);
  }
};

// Every cost a keyroot pair applies. Delete and insert costs are 1 per node
// when deleted_before1 is null; otherwise deleted_before1[x] is the summed
// delete cost of the tree-1 nodes before x (n1 + 1 entries) and
// inserted_before2[y] that of the insert costs of the tree-2 nodes before y.
struct PairCosts {
  RelabelCosts relabel;
  const int* deleted_before1 = nullptr;
  const int* inserted_before2 = nullptr;

  int delete_cost(int x) const {
    return deleted_before1 == nullptr ? 1 : deleted_before1[x + 1] - deleted_before1[x];
  }
  int insert_cost(int y) const {
    return inserted_before2 == nullptr ? 1 : inserted_before2[y + 1] - inserted_before2[y];
  }
};

// How a computation learns that its caller wants it stopped. The engine asks
// from the thread that called it, between waves and every few milliseconds of
// work, and then unwinds with Stopped after joining its workers and freeing
// its buffers.
class StopRequest {
 public:
  virtual ~StopRequest() = default;
  virtual bool stop_requested() = 0;
};

class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the computation was stopped"; }
};

// What the scheduler decides before any pair is evaluated: the keyroot
// levels, tree 2's keyroot positions per level, the number of waves, the
// worker count T and the forest buffers that will be created (T only if some
// wave has at least T pairs, since only such waves run on threads).
struct WavePlan {
  std::vector<int> levels1;
  std::vector<int> levels2;
  std::vector<std::vector<int>> positions2_by_level;
  int waves = 0;
  int workers = 1;
  int buffers = 0;
};

// Evaluates every keyroot pair once, in waves of ascending keyroot level sum,
// filling tree_dist (n1 x n2, all -1 on entry). Waves of at least
// plan.workers pairs run on that many threads started for the wave.
// With a stop_request, it is polled as StopRequest describes.
void parallel_CPU_compute(const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const PairCosts& cost_matrix, IntGrid& tree_dist,
                          const WavePlan& plan, StopRequest* stop_request = nullptr);

// The library's entry: trees prepared once and compared many times.

// A tree that satisfies the entry functions' contract, with what the
// computation needs of it in both orientations (mirrored: every child list
// reversed and the nodes renumbered in preorder). A tree with further roots
// has no mirrored form: mirroring would move node 0.
class PreparedTree {
 public:
  struct Oriented {
    std::vector<int> rightmost_leaf;
    std::vector<int> keyroots;
    // order[index in this orientation] is the caller's index of the node.
    std::vector<int> order;
    // The summed subtree sizes of the keyroots: a pair of orientations
    // evaluates the product of the two trees' sums in cells.
    int64_t keyroot_cells = 0;
  };

  // The tree's heavy paths (each node continued through its largest child),
  // as far as they predict the path strategy's work when this tree is the
  // one decomposed: the summed subtree sizes of the paths' top nodes that are
  // not leaves, and the number of those that are.
  struct HeavyPaths {
    int64_t top_sizes = 0;
    int leaf_tops = 0;
  };

  // `parents` must satisfy the entry functions' contract (check_single_tree
  // checks a stricter one).
  explicit PreparedTree(const std::vector<int>& parents);

  int size() const { return static_cast<int>(as_given_.order.size()); }
  const Oriented& as_given() const { return as_given_; }
  const Oriented* mirrored() const { return has_mirrored_ ? &mirrored_ : nullptr; }
  const HeavyPaths& heavy_paths() const { return heavy_paths_; }

 private:
  Oriented as_given_;
  Oriented mirrored_;
  HeavyPaths heavy_paths_;
  bool has_mirrored_ = false;
};

// Throws std::invalid_argument, naming the first offending entry, unless
// labels and parents describe one tree in preorder whose only root is node 0.
void check_single_tree(const std::vector<std::string>& labels,
                       const std::vector<int>& parents);

// Costs in the caller's node numbering. Delete costs are per node of tree 1
// and insert costs per node of tree 2, all 1 when empty. The relabel cost of
// x into y is relabel_rows[x][relabel_columns[y]] when relabel_rows is not
// empty, otherwise relabel_cost where label_ids1[x] and label_ids2[y] differ
// and 0 where they are equal.
struct NodeCosts {
  std::vector<int> delete1;
  std::vector<int> insert2;
  std::vector<const int*> relabel_rows;
  std::vector<int> relabel_columns;
  std::vector<int> label_ids1;
  std::vector<int> label_ids2;
  int relabel_cost = 1;
};

// Unit costs for two trees with these labels: equal labels, equal ids.
NodeCosts unit_costs(const std::vector<std::string>& labels1,
                     const std::vector<std::string>& labels2);

// The two exact algorithms for one pair. The keyroot programme runs in the
// cheaper orientation and on worker threads; the path strategy decomposes the
// larger tree into heavy paths and does about |T1| log |T1| x |T2|^2 work on
// every shape, far less than the keyroot programme on deep trees branching
// to both sides. kAuto runs the one choose_algorithm names.
enum class Algorithm { kAuto, kKeyroot, kPath };

// The algorithm predicted to be faster for this pair, from the cells each
// evaluates (known from the prepared trees, so the choice costs nothing);
// the path strategy only where it wins by a wide margin.
Algorithm choose_algorithm(const PreparedTree& tree1, const PreparedTree& tree2);

// The work of the algorithm choose_algorithm names, in cells of the keyroot
// programme: what a pair costs next to others.
double predicted_work(const PreparedTree& tree1, const PreparedTree& tree2);

// The distance between the subtrees of node 0. Throws std::overflow_error
// before computing when the summed delete costs of tree 1 and insert costs of
// tree 2 exceed 2147483647, MemoryError (an std::bad_alloc) when the working
// memory does not fit, and Stopped when the stop request asks for it.
int compute_distance(const PreparedTree& tree1, const PreparedTree& tree2,
                     const NodeCosts& costs, int num_threads,
                     StopRequest* stop_request = nullptr,
                     Algorithm algorithm = Algorithm::kKeyroot);

// An optimal edit between two trees: its cost and which node became which.
// pairs holds every node of tree 1 once as a first element, with its partner
// in tree 2 or -1 when it is deleted, and every node of tree 2 once as a
// second element, with -1 as first element when it is inserted; indices are
// the caller's preorder indices. The pairs read as a diff: they follow both
// preorders, each deletion before the insertions at the same place.
struct EditMapping {
  int distance = 0;
  std::vector<std::pair<int, int>> pairs;
};

// The distance as compute_distance computes it (with its errors), then the
// mapping traced back from the root pair. The trace recomputes the forest
// table of each keyroot pair it enters, at most once, so it takes no longer
// than the distance, in one forest buffer taken once the distance's are freed.
EditMapping compute_edit_mapping(const PreparedTree& tree1, const PreparedTree& tree2,
                                 const NodeCosts& costs, int num_threads,
                                 StopRequest* stop_request = nullptr);

// Many pairs: a matrix of distances on a pool of threads.

// How a computation over many pairs tells its caller how far it has come.
// The engine calls it from the thread that called it, never from a worker.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void advanced(int64_t done, int64_t total) = 0;
};

// One tree of a matrix with its costs in the role it plays there, over label
// ids that every tree of the matrix shares. As tree 1 of its pairs, `indel`
// holds its delete costs and `relabel_rows` its rows of the relabel table; as
// tree 2, `indel` its insert costs and `relabel_columns` its columns. Empty
// `indel`: 1 per node; empty table fields: MatrixTrees::relabel_cost between
// different label ids.
struct MatrixTree {
  const PreparedTree* tree = nullptr;
  std::vector<int> label_ids;
  std::vector<int> indel;
  std::vector<const int*> relabel_rows;
  std::vector<int> relabel_columns;
};

// The two sides of a matrix; rows[i] is tree 1 and columns[j] tree 2 of
// entry (i, j). Every row has relabel rows or none does, and likewise for
// columns and delete or insert costs.
struct MatrixTrees {
  std::vector<MatrixTree> rows;
  std::vector<MatrixTree> columns;
  int relabel_cost = 1;
};

struct MatrixEntry {
  int row;
  int column;
};

struct PairPoolOptions {
  // Threads over pairs; a pair whose work exceeds a worker's share of the
  // whole runs alone, on this many wave threads.
  int workers = 1;
  // When >= 0, an entry whose distance exceeds it is max_distance + 1, and a
  // pair whose lower bound exceeds it is not computed.
  int max_distance = -1;
  // Also write every entry at (column, row): the costs are symmetric.
  bool mirror = false;
};

// Computes `entries` into `matrix` (rows.size() x columns.size(), row after
// row), the largest pairs first, every pair through compute_distance with
// the algorithm choose_algorithm names.
// The stop request and progress are called from this thread only: the stop
// request every few milliseconds, progress at least every quarter second and
// once at the end with (entries.size(), entries.size()). Every thread is
// joined before it returns or throws: Stopped when the request asked, or the
// first failure of a pair.
void compute_matrix(const MatrixTrees& trees, std::vector<MatrixEntry> entries,
                    const PairPoolOptions& options, int* matrix,
                    StopRequest* stop_request = nullptr, Progress* progress = nullptr);

}  // namespace quorb

#endif  // QUORB_TREE_EDIT_DISTANCE_H_
