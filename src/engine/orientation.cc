#include "orientation.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "quorb/tree_edit_distance.h"

namespace quorb {

namespace {

// Sums of the subtree sizes of a single-rooted tree's keyroots, as given and
// mirrored: each pair of keyroots costs the product of their subtree sizes, so
// the products of these sums are the cells the two orientations evaluate.
std::pair<int64_t, int64_t> keyroot_size_sums(const std::vector<int>& parents) {
  const int n = static_cast<int>(parents.size());
  std::vector<int64_t> size(n, 1);
  std::vector<int> first_child(n, -1), last_child(n, -1);
  for (int i = n - 1; i > 0; --i) {
    size[parents[i]] += size[i];
    first_child[parents[i]] = i;
    if (last_child[parents[i]] == -1) last_child[parents[i]] = i;
  }
  int64_t as_given = size[0], mirrored = size[0];
  for (int i = 1; i < n; ++i) {
    if (i != last_child[parents[i]]) as_given += size[i];
    if (i != first_child[parents[i]]) mirrored += size[i];
  }
  return {as_given, mirrored};
}

bool has_single_root(const std::vector<int>& parents) {
  return std::count_if(parents.begin(), parents.end(), [](int p) { return p < 0; }) == 1;
}

std::vector<int> identity_order(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  return order;
}

// The preorder of the mirror image: children visited last to first.
std::vector<int> mirrored_order(const std::vector<int>& parents) {
  const std::vector<std::vector<int>> children = build_children(parents);
  std::vector<int> order;
  order.reserve(parents.size());
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    order.push_back(node);
    stack.insert(stack.end(), children[node].begin(), children[node].end());
  }
  return order;
}

std::vector<int> reordered_parents(const std::vector<int>& parents,
                                   const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  std::vector<int> new_index(n);
  for (int i = 0; i < n; ++i) new_index[order[i]] = i;
  std::vector<int> result(n, -1);
  for (int i = 1; i < n; ++i) result[i] = new_index[parents[order[i]]];
  return result;
}

bool mirroring_saves_cells(const std::vector<int>& parents1,
                           const std::vector<int>& parents2) {
  if (!has_single_root(parents1) || !has_single_root(parents2)) return false;
  const auto [given1, mirrored1] = keyroot_size_sums(parents1);
  const auto [given2, mirrored2] = keyroot_size_sums(parents2);
  // Compared in floating point: the products can exceed 64 bits.
  return static_cast<double>(mirrored1) * mirrored2 <
         static_cast<double>(given1) * given2;
}

}  // namespace

Orientation choose_orientation(const std::vector<int>& parents1,
                               const std::vector<int>& parents2) {
  Orientation o;
  o.mirrored = mirroring_saves_cells(parents1, parents2);
  if (o.mirrored) {
    o.order1 = mirrored_order(parents1);
    o.order2 = mirrored_order(parents2);
    o.parents1 = reordered_parents(parents1, o.order1);
    o.parents2 = reordered_parents(parents2, o.order2);
  } else {
    o.order1 = identity_order(static_cast<int>(parents1.size()));
    o.order2 = identity_order(static_cast<int>(parents2.size()));
    o.parents1 = parents1;
    o.parents2 = parents2;
  }
  return o;
}

}  // namespace quorb
