// The costs stage's door for costs over label ids: the entries a call states,
// indexed once, and for each pair of trees the per-node costs the other stages
// read, with a relabel table over that pair's distinct labels only where an
// entry concerns the pair.

#ifndef QUORB_ENGINE_COSTS_LABEL_COSTS_H_
#define QUORB_ENGINE_COSTS_LABEL_COSTS_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "quorb/node_costs.h"

namespace quorb {

// LabelCosts, checked, with its relabel entries ordered by (from, to) and
// found by a binary search within the entries of their first id.
template <typename Value>
class BasicLabelCostRule {
 public:
  explicit BasicLabelCostRule(BasicLabelCosts<Value> costs);

  const BasicLabelCosts<Value>& costs() const { return costs_; }
  Value relabel(int from, int to) const;
  bool has_entries_from(int from) const { return starts_[from] != starts_[from + 1]; }
  bool has_entries() const { return !costs_.relabel_entries.empty(); }

  // Between any two trees, distance(a, b) = distance(b, a): deleting a label
  // costs what inserting it does, and relabelling a into b what b into a does.
  bool symmetric() const;
  // Relabelling a label into itself costs nothing, so a tree is at distance 0
  // from itself.
  bool zero_diagonal() const;

  // What the index takes beside the caller's entries.
  static double footprint_bytes(const BasicLabelCosts<Value>& costs);

 private:
  BasicLabelCosts<Value> costs_;
  // The entries from id a are relabel_entries[starts_[a], starts_[a + 1]).
  std::vector<int64_t> starts_;
};

// Inline: the small pairs of a matrix read relabels by the node.
template <typename Value>
inline Value BasicLabelCostRule<Value>::relabel(int from, int to) const {
  if (costs_.relabel_entries.empty()) return from == to ? 0 : costs_.relabel_cost;
  const auto first = costs_.relabel_entries.begin() + starts_[from];
  const auto last = costs_.relabel_entries.begin() + starts_[from + 1];
  const auto found = std::lower_bound(
      first, last, to,
      [](const BasicRelabelEntry<Value>& entry, int id) { return entry.to < id; });
  if (found != last && found->to == to) return found->cost;
  return from == to ? 0 : costs_.relabel_cost;
}

using LabelCostRule = BasicLabelCostRule<int>;
using RealLabelCostRule = BasicLabelCostRule<double>;

// A tree's label ids with its distinct ones: slots[x] is the position of node
// x's id in `distinct`.
struct TreeLabels {
  explicit TreeLabels(std::vector<int> label_ids);

  std::vector<int> ids;
  std::vector<int> distinct;
  std::vector<int> slots;
};

// The costs of one pair of trees read straight from the rule, node by node in
// the caller's numbering: for pairs too small to repay a table of their own.
template <typename Value>
struct RuleNodeCosts {
  const BasicLabelCostRule<Value>& rule;
  const std::vector<int>& label_ids1;
  const std::vector<int>& label_ids2;

  Value delete_cost(int x) const {
    const std::vector<Value>& costs = rule.costs().delete_costs;
    return costs.empty() ? 1 : costs[label_ids1[x]];
  }
  Value insert_cost(int y) const {
    const std::vector<Value>& costs = rule.costs().insert_costs;
    return costs.empty() ? 1 : costs[label_ids2[y]];
  }
  Value relabel(int x, int y) const { return rule.relabel(label_ids1[x], label_ids2[y]); }
};

// The costs of one pair of trees under a rule, as NodeCosts; it points into a
// table of its own, so it is neither copied nor moved.
template <typename Value>
class BasicPairLabelCosts {
 public:
  BasicPairLabelCosts(const BasicLabelCostRule<Value>& rule, const TreeLabels& tree1,
                      const TreeLabels& tree2);
  BasicPairLabelCosts(const BasicPairLabelCosts&) = delete;
  BasicPairLabelCosts& operator=(const BasicPairLabelCosts&) = delete;

  const BasicNodeCosts<Value>& node_costs() const { return node_; }

  // The table a pair of trees with this many distinct labels takes.
  static double table_bytes(int64_t distinct1, int64_t distinct2);

 private:
  std::vector<Value> table_;
  BasicNodeCosts<Value> node_;
};

using PairLabelCosts = BasicPairLabelCosts<int>;
using RealPairLabelCosts = BasicPairLabelCosts<double>;

}  // namespace quorb

#endif  // QUORB_ENGINE_COSTS_LABEL_COSTS_H_
