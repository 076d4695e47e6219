// The costs a keyroot pair applies, in the numbering the computation works in.

#ifndef QUORB_QUORB_DETAILS_PAIR_COSTS_H_
#define QUORB_QUORB_DETAILS_PAIR_COSTS_H_

#include <type_traits>

#include "quorb/computed_relabels.h"

namespace quorb {

// The relabel cost of node x of tree 1 into node y of tree 2, in the node
// numbering the computation works in. With `rows` set it is
// rows[x][columns[y]], which reads a caller's matrix or a table over labels
// where it lies, through a renumbering of its rows and columns. Without, it
// is unit_cost for different label ids and 0 for equal ones, or, for real
// costs with `computed` set, computed->cost of the two label ids. Value is
// int for integer costs and double for real ones.
template <typename Value>
struct BasicRelabelCosts {
  using value_type = Value;

  const Value* const* rows = nullptr;
  const int* columns = nullptr;
  const int* label_ids1 = nullptr;
  const int* label_ids2 = nullptr;
  Value unit_cost = 1;
  ComputedRelabels* computed = nullptr;

  Value cost(int x, int y) const {
    if constexpr (std::is_floating_point_v<Value>) {
      if (computed != nullptr) return computed->cost(label_ids1[x], label_ids2[y]);
    }
    return rows != nullptr ? rows[x][columns[y]]
                           : unit_cost * (label_ids1[x] != label_ids2[y]);
  }
};

// Every cost a keyroot pair applies. Delete and insert costs are 1 per node
// when deleted_before1 is null; otherwise deleted_before1[x] is the summed
// delete cost of the tree-1 nodes before x (n1 + 1 entries) and
// inserted_before2[y] that of the insert costs of the tree-2 nodes before y.
template <typename Value>
struct BasicPairCosts {
  using value_type = Value;

  BasicRelabelCosts<Value> relabel;
  const Value* deleted_before1 = nullptr;
  const Value* inserted_before2 = nullptr;

  Value delete_cost(int x) const {
    return deleted_before1 == nullptr ? 1 : deleted_before1[x + 1] - deleted_before1[x];
  }
  Value insert_cost(int y) const {
    return inserted_before2 == nullptr ? 1 : inserted_before2[y + 1] - inserted_before2[y];
  }
};

using RelabelCosts = BasicRelabelCosts<int>;
using PairCosts = BasicPairCosts<int>;
using RealRelabelCosts = BasicRelabelCosts<double>;
using RealPairCosts = BasicPairCosts<double>;

}  // namespace quorb

#endif  // QUORB_QUORB_DETAILS_PAIR_COSTS_H_
