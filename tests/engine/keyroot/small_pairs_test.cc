#include "keyroot/small_pairs.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "costs/label_costs.h"
#include "quorb/distance.h"
#include "quorb/prepared_tree.h"
#include "test_trees.h"
#include "tree/orientation.h"

namespace {

using namespace test_trees;

constexpr int kLabels = 4;

// Label costs with per-label deletes and inserts from 0 to 3 and a few
// stated relabels, or unit costs.
quorb::LabelCosts label_costs(bool weighted, std::mt19937& random) {
  quorb::LabelCosts costs;
  costs.label_count = kLabels;
  if (!weighted) return costs;
  std::uniform_int_distribution<int> cost(0, 3);
  for (int id = 0; id < kLabels; ++id) {
    costs.delete_costs.push_back(cost(random));
    costs.insert_costs.push_back(cost(random));
  }
  costs.relabel_cost = 2;
  costs.relabel_entries = {{0, 1, 0}, {1, 0, 3}, {2, 3, 1}};
  return costs;
}

Ints random_labels(int n, std::mt19937& random) {
  std::uniform_int_distribution<int> label(0, kLabels - 1);
  Ints ids(n);
  for (int& id : ids) id = label(random);
  return ids;
}

// The memoised recursion over the same per-node costs.
long long reference(const Ints& parents1, const Ints& parents2,
                    const quorb::RuleNodeCosts<int>& costs) {
  const int n1 = static_cast<int>(parents1.size());
  const int n2 = static_cast<int>(parents2.size());
  Matrix relabel = filled(n1, n2, 0);
  Ints delete1(n1), insert2(n2);
  for (int x = 0; x < n1; ++x) {
    delete1[x] = costs.delete_cost(x);
    for (int y = 0; y < n2; ++y) relabel[x][y] = costs.relabel(x, y);
  }
  for (int y = 0; y < n2; ++y) insert2[y] = costs.insert_cost(y);
  const Prepared t1 = prepare(parents1);
  const Prepared t2 = prepare(parents2);
  ForestRecursion recursion(t1, t2, relabel, delete1, insert2);
  return recursion.distance(0, n1, 0, n2);
}

// A random tree of n nodes no deeper than `depth`: wide and shallow, so that
// most of its keyroots are leaves.
Ints shallow_tree(int n, int depth, std::mt19937& random) {
  Ints parents = {-1};
  Ints path = {0};
  for (int node = 1; node < n; ++node) {
    std::uniform_int_distribution<int> level(1, std::min(static_cast<int>(path.size()), depth));
    path.resize(level(random));
    parents.push_back(path.back());
    path.push_back(node);
  }
  return parents;
}

// Random pairs, in whichever orientation the pair takes, with unit and label
// costs: small ones of any shape, and mid-sized wide ones whose leaf
// keyroots of few labels the loop finds by their closed form.
TEST(SmallPairs, EqualTheRecursionOnRandomPairs) {
  struct Shapes {
    const char* name;
    int trials;
    std::function<Ints(std::mt19937&)> tree;
  };
  const Shapes shapes[] = {
      {"small", 400,
       [](std::mt19937& random) {
         return random_tree(std::uniform_int_distribution<int>(1, 11)(random), random);
       }},
      {"wide", 100, [](std::mt19937& random) {
         return shallow_tree(std::uniform_int_distribution<int>(12, 45)(random), 3, random);
       }}};
  std::mt19937 random(29);
  for (const Shapes& shape : shapes) {
    for (int trial = 0; trial < shape.trials; ++trial) {
      const Ints parents1 = shape.tree(random);
      const Ints parents2 = shape.tree(random);
      const quorb::PreparedTree tree1(parents1), tree2(parents2);
      const quorb::OrientedPair pair = quorb::choose_orientation(tree1, tree2);
      ASSERT_LE(quorb::pair_cells(pair), quorb::kSmallPairCells);
      const quorb::LabelCostRule rule(label_costs(trial % 2 == 1, random));
      const Ints ids1 = random_labels(tree1.size(), random);
      const Ints ids2 = random_labels(tree2.size(), random);
      const quorb::RuleNodeCosts<int> costs{rule, ids1, ids2};
      const std::optional<int> distance = quorb::compute_small_pair_distance<int>(pair, costs);
      ASSERT_TRUE(distance.has_value());
      EXPECT_EQ(*distance, reference(parents1, parents2, costs))
          << shape.name << " trial " << trial;
    }
  }
}

// One pair's distance with the choice left to the engine takes the loop for
// unit deletes and inserts and one relabel cost; it must agree with the
// keyroot programme forced, also under a cut-off.
TEST(SmallPairs, GiveTheDistanceOfOnePair) {
  std::mt19937 random(31);
  for (int trial = 0; trial < 200; ++trial) {
    const Ints parents1 = shallow_tree(std::uniform_int_distribution<int>(1, 60)(random), 3, random);
    const Ints parents2 = random_tree(std::uniform_int_distribution<int>(1, 30)(random), random);
    const quorb::PreparedTree tree1(parents1), tree2(parents2);
    quorb::NodeCosts costs;
    costs.label_ids1 = random_labels(tree1.size(), random);
    costs.label_ids2 = random_labels(tree2.size(), random);
    costs.relabel_cost = 1 + trial % 3;
    const int max_distance = trial % 4 == 0 ? trial % 7 : -1;
    const auto distance = [&](quorb::Algorithm algorithm) {
      return quorb::compute_distance(tree1, tree2, costs, 1, nullptr, algorithm, max_distance);
    };
    EXPECT_EQ(distance(quorb::Algorithm::kAuto), distance(quorb::Algorithm::kKeyroot))
        << "trial " << trial;
  }
}

// Deletes and inserts whose sum passes the range of int are left to the full
// path, which refuses them with its message.
TEST(SmallPairs, LeaveCostsBeyondTheRangeToTheFullPath) {
  quorb::LabelCosts costs;
  costs.label_count = 1;
  costs.delete_costs = {INT_MAX / 2};
  costs.insert_costs = {INT_MAX / 2};
  const quorb::LabelCostRule rule(costs);
  const quorb::PreparedTree tree1(chain(2)), tree2(Ints{-1});
  const Ints ids1(2, 0), ids2(1, 0);
  const quorb::RuleNodeCosts<int> node_costs{rule, ids1, ids2};
  EXPECT_FALSE(quorb::compute_small_pair_distance<int>(quorb::choose_orientation(tree1, tree2),
                                                       node_costs));
}

}  // namespace
