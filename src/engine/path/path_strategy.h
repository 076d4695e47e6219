// The path strategy: a second exact algorithm for one pair, for the deep
// trees on which the keyroot programme does quartic work in both
// orientations.

#ifndef QUORB_ENGINE_PATH_PATH_STRATEGY_H_
#define QUORB_ENGINE_PATH_PATH_STRATEGY_H_

#include <cstdint>
#include <vector>

#include "quorb/details/int_grid.h"
#include "quorb/node_costs.h"
#include "quorb/prepared_tree.h"
#include "quorb/stop.h"

namespace quorb {

// What the path strategy's work depends on in the tree it decomposes: the
// summed subtree sizes of the heavy paths' top nodes whose subtrees have more
// than one node, and the number of top nodes that are leaves.
PreparedTree::HeavyPaths summarise_heavy_paths(const std::vector<int>& rightmost_leaf);

// The cells the path strategy evaluates for this pair.
double path_strategy_cells(const PreparedTree& tree1, const PreparedTree& tree2);

// The distance between the subtrees of node 0 by heavy-path decomposition of
// the larger tree, its long paths on up to num_threads threads. Throws as
// compute_distance does. Instantiated for integer and real costs.
template <typename Value>
Value compute_path_distance(const PreparedTree& tree1, const PreparedTree& tree2,
                            const BasicNodeCosts<Value>& costs, int num_threads,
                            StopRequest* stop_request);

// What compute_path_distance computes on the way: the distance between every
// subtree of tree 1 (rows) and every subtree of tree 2 (columns), numbered as
// given, which a back-trace reads. Throws as compute_path_distance does.
template <typename Value>
Grid<Value> compute_path_subtree_distances(const PreparedTree& tree1, const PreparedTree& tree2,
                                           const BasicNodeCosts<Value>& costs,
                                           int num_threads, StopRequest* stop_request);

}  // namespace quorb

#endif  // QUORB_ENGINE_PATH_PATH_STRATEGY_H_
