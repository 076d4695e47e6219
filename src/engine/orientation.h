// Mirroring: the distance between two trees equals that between their mirror
// images (every child list reversed), and the keyroot programme's work
// differs between the two orientations, often by orders of magnitude.

#ifndef QUORB_ENGINE_ORIENTATION_H_
#define QUORB_ENGINE_ORIENTATION_H_

#include <vector>

namespace quorb {

// The trees as they enter the computation: as given, or both mirrored and
// renumbered in preorder. order[new index] is the caller's index of a node.
struct Orientation {
  bool mirrored = false;
  std::vector<int> parents1, parents2;
  std::vector<int> order1, order2;
};

// The orientation whose keyroot pairs cover fewer cells. Trees with further
// roots are taken as given: mirroring would move node 0 away from index 0.
Orientation choose_orientation(const std::vector<int>& parents1,
                               const std::vector<int>& parents2);

}  // namespace quorb

#endif  // QUORB_ENGINE_ORIENTATION_H_
