// What a join and a nearest-neighbour search know of every tree before any
// distance runs: its size, its degree histogram and its labels ranked rarest
// first, and the bounds and the index these give.

#ifndef QUORB_ENGINE_MATRIX_JOIN_FILTERS_H_
#define QUORB_ENGINE_MATRIX_JOIN_FILTERS_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "quorb/matrix.h"
#include "runtime/stop_check.h"

namespace quorb {

// One tree's summary for the filters.
struct TreeSketch {
  int size = 0;
  // (degree, nodes of that degree), by degree.
  std::vector<std::pair<int, int>> degrees;
  // The tree's labels as tokens (a label and the how-many-th node carrying
  // it, so that a multiset becomes a set), each as its rank in the order of
  // all the call's tokens rarest first, ascending: the prefix of a tree is
  // the start of this list.
  std::vector<int> tokens;
};

// The sketches of both sides, the token ranks shared across them.
class JoinSketches {
 public:
  // With `one_collection`, the rows and the columns are the same trees,
  // sketched once. Each tree's nodes count as work for `stop` (null for
  // none).
  JoinSketches(const MatrixTrees& trees, bool one_collection, StopCheck* stop = nullptr);

  const TreeSketch& row(int t) const { return rows_[t]; }
  const TreeSketch& column(int t) const { return column_sketches()[t]; }
  int rows() const { return static_cast<int>(rows_.size()); }
  int columns() const { return static_cast<int>(column_sketches().size()); }
  // Ranks run from 0 to token_count() - 1.
  int token_count() const { return token_count_; }

  // Whether a distance of at most k implies the label overlap the index
  // relies on: delete and insert cost 1 each, and relabelling any two
  // different labels costs one cost of at least 1.
  bool index_applies() const { return index_applies_; }

  // The least cost of deleting or inserting one node: each node in which two
  // sizes differ costs at least this, and so does each change of a degree
  // histogram's entries by three.
  int cheapest_indel() const { return cheapest_indel_; }

  // The widest size difference a pair within `cut` can have, or -1 for any.
  int size_window(int cut) const;

  // The degree histogram bound: deleting or inserting a node changes the
  // histogram's L1 norm by at most 3 (the node and its parent's degree).
  int64_t degree_bound(const TreeSketch& row, const TreeSketch& column) const;

  // Where the index applies, the label multiset bound of two trees that
  // share `common` tokens: the excess nodes of the larger, and min(c, 2) for
  // each node of the smaller that cannot keep its label.
  int64_t label_bound(const TreeSketch& row, const TreeSketch& column, int64_t common) const;

 private:
  const std::vector<TreeSketch>& column_sketches() const {
    return one_collection_ ? rows_ : columns_;
  }

  bool one_collection_;
  std::vector<TreeSketch> rows_;
  std::vector<TreeSketch> columns_;
  int token_count_ = 0;
  bool index_applies_ = false;
  int cheapest_indel_ = 1;
  int relabel_cost_ = 1;
};

// An index from token rank to the column trees whose prefix of `length`
// tokens holds it, each list by size. Under the costs of index_applies, a
// pair within k shares max(n1, n2) - k labels at least, so that when that is
// at least 1 the two prefixes of k + 1 tokens share a token (prefix
// filtering): only the postings of a tree's first k + 1 tokens need to be
// read, and of them only those of sizes the cut-off allows.
class PrefixIndex {
 public:
  struct Posting {
    int size;
    int column;
  };

  PrefixIndex(const JoinSketches& sketches, int length);

  const std::vector<Posting>& postings(int rank) const { return postings_[rank]; }
  // The postings of trees whose sizes lie within `window` of `size` (all of
  // them for a window of -1), as [first, last).
  std::pair<const Posting*, const Posting*> postings_near(int rank, int size, int window) const;
  int length() const { return length_; }

 private:
  int length_;
  std::vector<std::vector<Posting>> postings_;
};

}  // namespace quorb

#endif  // QUORB_ENGINE_MATRIX_JOIN_FILTERS_H_
