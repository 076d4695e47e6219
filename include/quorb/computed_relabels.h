// Relabel costs that the engine asks for one pair of labels at a time, where
// a call's costs are too many to state as a table.

#ifndef QUORB_QUORB_COMPUTED_RELABELS_H_
#define QUORB_QUORB_COMPUTED_RELABELS_H_

namespace quorb {

// The relabel cost of label id `from` of tree 1 into label id `to` of tree
// 2, computed when a stage reads it: a stage may read the cost of every node
// pair, so a table of them grows with the product of the trees' sizes, where
// a rule computed on demand takes nothing per pair. Real costs only, so that
// integer costs keep their tables and their fast path. The engine calls
// cost() from the thread that called it (a computation given such costs runs
// on one thread), and cost() may throw Stopped or std::bad_alloc as the
// stages themselves do.
class ComputedRelabels {
 public:
  virtual ~ComputedRelabels() = default;
  virtual double cost(int from, int to) = 0;
};

}  // namespace quorb

#endif  // QUORB_QUORB_COMPUTED_RELABELS_H_
