// The costs of one comparison: per node of the two trees, as the engine's
// stages read them, and per label id, as a call's caller states them.

#ifndef QUORB_QUORB_NODE_COSTS_H_
#define QUORB_QUORB_NODE_COSTS_H_

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "quorb/computed_relabels.h"
#include "quorb/stop.h"

namespace quorb {

// Costs in the caller's node numbering. Delete costs are per node of tree 1
// and insert costs per node of tree 2, all 1 when empty. The relabel cost of
// x into y is relabel_rows[x][relabel_columns[y]] when relabel_rows is not
// empty, otherwise relabel_cost where label_ids1[x] and label_ids2[y] differ
// and 0 where they are equal. For real costs, computed_relabels, when set,
// takes the place of both: x into y costs
// computed_relabels->cost(label_ids1[x], label_ids2[y]).
//
// Value is the type every cost and distance of the comparison has: int for
// integer costs, the fast path, and double for real costs, with which the
// whole computation runs in double precision. Every stage is a template over
// it, instantiated for both.
template <typename Value>
struct BasicNodeCosts {
  using value_type = Value;

  std::vector<Value> delete1;
  std::vector<Value> insert2;
  std::vector<const Value*> relabel_rows;
  std::vector<int> relabel_columns;
  std::vector<int> label_ids1;
  std::vector<int> label_ids2;
  Value relabel_cost = 1;
  ComputedRelabels* computed_relabels = nullptr;

  // Every delete and insert costs 1.
  bool unit_indels() const { return delete1.empty() && insert2.empty(); }
  // Relabels cost relabel_cost between different label ids, 0 between equal.
  bool label_relabels() const { return relabel_rows.empty() && computed_relabels == nullptr; }
  Value delete_cost(int x) const { return delete1.empty() ? 1 : delete1[x]; }
  Value insert_cost(int y) const { return insert2.empty() ? 1 : insert2[y]; }
  Value relabel(int x, int y) const {
    if constexpr (std::is_floating_point_v<Value>) {
      if (computed_relabels != nullptr) {
        return computed_relabels->cost(label_ids1[x], label_ids2[y]);
      }
    }
    return relabel_rows.empty() ? relabel_cost * (label_ids1[x] != label_ids2[y])
                                : relabel_rows[x][relabel_columns[y]];
  }
};

using NodeCosts = BasicNodeCosts<int>;
using RealNodeCosts = BasicNodeCosts<double>;

// Unit costs for two trees with these labels: equal labels, equal ids. With
// a stop request, it is polled as the labels are interned (Stopped).
NodeCosts unit_costs(const std::vector<std::string>& labels1,
                     const std::vector<std::string>& labels2,
                     StopRequest* stop_request = nullptr);

// A relabel cost stated for one ordered pair of label ids.
template <typename Value>
struct BasicRelabelEntry {
  int from;
  int to;
  Value cost;
};

using RelabelEntry = BasicRelabelEntry<int>;
using RealRelabelEntry = BasicRelabelEntry<double>;

// Costs over label ids 0 to label_count - 1, which the trees of a call share.
// Deleting a node costs delete_costs[id] of its label's id and inserting one
// insert_costs[id] (1 each when empty). Relabelling id a into id b costs what
// the entry (a, b) says where there is one, else 0 when a == b and
// relabel_cost when not: a call states only the pairs that differ from that
// rule, and a relabel table exists only per pair of trees, over their own
// distinct labels.
template <typename Value>
struct BasicLabelCosts {
  using value_type = Value;

  int label_count = 0;
  std::vector<Value> delete_costs;
  std::vector<Value> insert_costs;
  Value relabel_cost = 1;
  std::vector<BasicRelabelEntry<Value>> relabel_entries;
};

using LabelCosts = BasicLabelCosts<int>;
using RealLabelCosts = BasicLabelCosts<double>;

// Throws std::invalid_argument, naming the first offending value, unless
// every cost is >= 0 (and finite, for real costs), every id is below
// label_count and the per-id lists are empty or hold label_count costs. (The
// engine also refuses two entries for one pair when it indexes them.)
template <typename Value>
void check_label_costs(const BasicLabelCosts<Value>& costs);

// Throws std::invalid_argument unless `ids` holds one id per node of a tree
// of `nodes` nodes, each from 0 to label_count - 1; `what` names the tree.
void check_label_ids(const std::vector<int>& ids, int nodes, int label_count,
                     const std::string& what);

// The per-node costs of one pair of trees under LabelCosts, their nodes
// carrying label ids ids1 and ids2: checked as check_label_costs and
// check_label_ids check them (std::invalid_argument), with a relabel table
// over the two trees' distinct labels only where an entry concerns them.
template <typename Value>
class BasicLabelNodeCosts {
 public:
  BasicLabelNodeCosts(BasicLabelCosts<Value> costs, std::vector<int> ids1, int nodes1,
                      std::vector<int> ids2, int nodes2);
  BasicLabelNodeCosts(BasicLabelNodeCosts&&) noexcept;
  ~BasicLabelNodeCosts();

  const BasicNodeCosts<Value>& node_costs() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

using LabelNodeCosts = BasicLabelNodeCosts<int>;
using RealLabelNodeCosts = BasicLabelNodeCosts<double>;

}  // namespace quorb

#endif  // QUORB_QUORB_NODE_COSTS_H_
