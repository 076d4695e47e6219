// The library's tree: labels kept beside the engine's prepared form.

#ifndef QUORB_BINDING_PREPARED_TREE_H_
#define QUORB_BINDING_PREPARED_TREE_H_

#include <string>
#include <utility>
#include <vector>

#include "quorb/prepared_tree.h"
#include "quorb/stop.h"

namespace quorb_binding {

// A validated tree with its labels, prepared for any number of comparisons.
class Tree {
 public:
  // Preparing polls `stop`, which may be null.
  Tree(std::vector<std::string> labels, const std::vector<int>& parents,
       quorb::StopRequest* stop)
      : labels_(std::move(labels)), prepared_(checked(labels_, parents), stop) {}

  const std::vector<std::string>& labels() const { return labels_; }
  const quorb::PreparedTree& prepared() const { return prepared_; }

 private:
  static const std::vector<int>& checked(const std::vector<std::string>& labels,
                                         const std::vector<int>& parents) {
    quorb::check_single_tree(labels, parents);
    return parents;
  }

  std::vector<std::string> labels_;
  quorb::PreparedTree prepared_;
};

}  // namespace quorb_binding

#endif  // QUORB_BINDING_PREPARED_TREE_H_
