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
#include <memory>
#include <string>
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
// rows[x][columns[y]], which reads a caller's matrix where it lies, through a
// renumbering of its rows and columns. Without, it is 0 for equal label ids
// and 1 for different ones.
struct RelabelCosts {
  const int* const* rows = nullptr;
  const int* columns = nullptr;
  const int* label_ids1 = nullptr;
  const int* label_ids2 = nullptr;

  int cost(int x, int y) const {
    return rows != nullptr ? rows[x][columns[y]] : label_ids1[x] != label_ids2[y];
  }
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
void parallel_CPU_compute(std::vector<int>& rightmost_leaf1,
                          std::vector<int>& keyroots1,
                          std::vector<int>& rightmost_leaf2,
                          std::vector<int>& keyroots2,
                          const RelabelCosts& cost_matrix, IntGrid& tree_dist,
                          const WavePlan& plan);

}  // namespace quorb

#endif  // QUORB_TREE_EDIT_DISTANCE_H_
