#include "costs/pair_costs.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace quorb {

namespace {

// Integer sums in 64 bits, which cannot overflow on the way.
template <typename Value>
using Sum = std::conditional_t<std::is_integral_v<Value>, int64_t, double>;

template <typename Value>
Sum<Value> summed(const std::vector<Value>& costs, int nodes) {
  return costs.empty() ? nodes : std::accumulate(costs.begin(), costs.end(), Sum<Value>{0});
}

bool fits_result(int64_t sum) { return sum <= INT_MAX; }
bool fits_result(double sum) { return std::isfinite(sum); }

// prefix[x] = the summed costs of the nodes before x, in `order`'s numbering.
template <typename Value>
std::vector<Value> prefix_sums(const std::vector<Value>& costs, const std::vector<int>& order) {
  std::vector<Value> prefix(order.size() + 1, 0);
  for (size_t x = 0; x < order.size(); ++x) prefix[x + 1] = prefix[x] + costs[order[x]];
  return prefix;
}

template <typename T>
std::vector<T> reordered(const std::vector<T>& values, const std::vector<int>& order) {
  std::vector<T> result;
  result.reserve(order.size());
  for (const int node : order) result.push_back(values[node]);
  return result;
}

}  // namespace

template <typename Value>
void check_indel_sums(const BasicNodeCosts<Value>& costs, int n1, int n2) {
  const Sum<Value> deleted = summed(costs.delete1, n1);
  const Sum<Value> inserted = summed(costs.insert2, n2);
  if (!fits_result(deleted + inserted)) {
    std::ostringstream message;
    message << "the delete costs of tree 1 (" << deleted << ") and the insert costs of tree 2 ("
            << inserted << ") sum to more than " << std::numeric_limits<Value>::max()
            << ", the largest distance that can be computed";
    throw std::overflow_error(message.str());
  }
}

template <typename Value>
OrientedCosts<Value>::OrientedCosts(const BasicNodeCosts<Value>& costs,
                                    const PreparedTree::Oriented& tree1,
                                    const PreparedTree::Oriented& tree2) {
  // Delete and insert costs come together: the kernel has one form for unit
  // costs and one for per-node costs.
  if (!costs.unit_indels()) {
    const std::vector<Value> ones1(tree1.order.size(), 1), ones2(tree2.order.size(), 1);
    deleted_before1_ = prefix_sums(costs.delete1.empty() ? ones1 : costs.delete1, tree1.order);
    inserted_before2_ = prefix_sums(costs.insert2.empty() ? ones2 : costs.insert2, tree2.order);
    pair_costs_.deleted_before1 = deleted_before1_.data();
    pair_costs_.inserted_before2 = inserted_before2_.data();
  }
  if (!costs.relabel_rows.empty()) {
    rows_ = reordered(costs.relabel_rows, tree1.order);
    columns_ = reordered(costs.relabel_columns, tree2.order);
    pair_costs_.relabel.rows = rows_.data();
    pair_costs_.relabel.columns = columns_.data();
  } else {
    label_ids1_ = reordered(costs.label_ids1, tree1.order);
    label_ids2_ = reordered(costs.label_ids2, tree2.order);
    pair_costs_.relabel.label_ids1 = label_ids1_.data();
    pair_costs_.relabel.label_ids2 = label_ids2_.data();
    pair_costs_.relabel.unit_cost = costs.relabel_cost;
    pair_costs_.relabel.computed = costs.computed_relabels;
  }
}

template void check_indel_sums(const NodeCosts&, int, int);
template void check_indel_sums(const RealNodeCosts&, int, int);
template class OrientedCosts<int>;
template class OrientedCosts<double>;

}  // namespace quorb
