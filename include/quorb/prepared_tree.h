// Trees validated and prepared once, for any number of comparisons.

#ifndef QUORB_QUORB_PREPARED_TREE_H_
#define QUORB_QUORB_PREPARED_TREE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "quorb/stop.h"

namespace quorb {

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
  // checks a stricter one). With a stop request, it is polled between the
  // passes over the nodes (Stopped).
  explicit PreparedTree(const std::vector<int>& parents, StopRequest* stop_request = nullptr);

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

}  // namespace quorb

#endif  // QUORB_QUORB_PREPARED_TREE_H_
