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

// Evaluates keyroot keyroots1[i] of tree 1 against keyroots2[j] of tree 2:
// fills the pair's rectangle of forest_dist (absolute indices, no particular
// content needed on entry) and writes tree_dist for every pair of nodes on the
// two keyroots' rightmost paths. Reads only tree_dist cells owned by keyroot
// pairs nested inside this one.
void compute_keyroot_pair(int i, int j, const std::vector<int>& rightmost_leaf1,
                          const std::vector<int>& keyroots1,
                          const std::vector<int>& rightmost_leaf2,
                          const std::vector<int>& keyroots2,
                          const std::vector<std::vector<int>>& cost_matrix,
                          std::vector<std::vector<int>>& forest_dist,
                          std::vector<std::vector<int>>& tree_dist);

namespace quorb {

// Evaluates every keyroot pair once, in waves of ascending keyroot level sum,
// filling tree_dist (n1 x n2, all -1 on entry). With num_threads > 1 and at
// least 300 nodes in all, waves of at least num_threads pairs run on that many
// threads started for the wave.
void parallel_CPU_compute(std::vector<int>& rightmost_leaf1,
                          std::vector<int>& keyroots1,
                          std::vector<int>& rightmost_leaf2,
                          std::vector<int>& keyroots2,
                          const std::vector<std::vector<int>>& cost_matrix,
                          std::vector<std::vector<int>>& tree_dist, int n1,
                          int n2, int num_threads);

}  // namespace quorb

#endif  // QUORB_TREE_EDIT_DISTANCE_H_
