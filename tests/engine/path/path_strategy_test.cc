#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "path/path_strategy.h"
#include "quorb/distance.h"
#include "quorb/resource_errors.h"
#include "runtime/thread_start_hook.h"
#include "test_trees.h"

namespace {

using namespace test_trees;

// Labels from a small alphabet, so that some relabels are free.
Ints random_ids(int n, std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 3);
  Ints ids(n);
  for (int& id : ids) id = pick(random);
  return ids;
}

Ints random_values(int n, int low, int high, std::mt19937& random) {
  std::uniform_int_distribution<int> pick(low, high);
  Ints values(n);
  for (int& value : values) value = pick(random);
  return values;
}

// Unit costs over random labels, or random per-node delete and insert costs
// with a random relabel matrix.
struct PairCostsFixture {
  PairCostsFixture(int n1, int n2, bool weighted, std::mt19937& random) {
    if (!weighted) {
      costs.label_ids1 = random_ids(n1, random);
      costs.label_ids2 = random_ids(n2, random);
      return;
    }
    costs.delete1 = random_values(n1, 1, 4, random);
    costs.insert2 = random_values(n2, 1, 4, random);
    matrix = random_costs(n1, n2, {0, 1, 2, 3, 5, 9}, random);
    for (const Ints& row : matrix) costs.relabel_rows.push_back(row.data());
    for (int y = 0; y < n2; ++y) costs.relabel_columns.push_back(y);
  }

  Matrix matrix;
  quorb::NodeCosts costs;
};

int distance_by(quorb::Algorithm algorithm, const Ints& parents1, const Ints& parents2,
                const quorb::NodeCosts& costs) {
  return quorb::compute_distance(quorb::PreparedTree(parents1), quorb::PreparedTree(parents2),
                                 costs, 1, nullptr, algorithm);
}

struct ShapePair {
  const char* name;
  Ints parents1;
  Ints parents2;
};

// Either tree may be the larger (the larger one is decomposed), and the
// shapes cover heavy paths to the left, to the right and alternating.
std::vector<ShapePair> shape_pairs() {
  std::mt19937 random(11);
  return {
      {"single nodes", chain(1), chain(1)},
      {"single node and zig-zag", chain(1), zig_zag(9)},
      {"zig-zag and single node", zig_zag(9), chain(1)},
      {"zig-zags", zig_zag(41), zig_zag(37)},
      {"zig-zag and random", zig_zag(30), random_tree(45, random)},
      {"chain and star", chain(12), star(15)},
      {"tables", table(7), table(9)},
      {"wide and chain with fork", wide(33), chain_with_fork(20)},
      {"random", random_tree(60, random), random_tree(50, random)},
      {"random, second larger", random_tree(25, random), random_tree(70, random)},
  };
}

TEST(PathStrategy, AgreesWithTheKeyrootProgrammeOnEveryShapeAndCostForm) {
  std::mt19937 random(5);
  for (const ShapePair& pair : shape_pairs()) {
    for (const bool weighted : {false, true}) {
      const PairCostsFixture fixture(static_cast<int>(pair.parents1.size()),
                                     static_cast<int>(pair.parents2.size()), weighted, random);
      EXPECT_EQ(distance_by(quorb::Algorithm::kPath, pair.parents1, pair.parents2,
                            fixture.costs),
                distance_by(quorb::Algorithm::kKeyroot, pair.parents1, pair.parents2,
                            fixture.costs))
          << pair.name << (weighted ? ", weighted" : ", unit");
    }
  }
}

TEST(PathStrategy, AgreesOnManySmallRandomPairs) {
  std::mt19937 random(8);
  std::uniform_int_distribution<int> size(1, 14);
  for (int trial = 0; trial < 300; ++trial) {
    const Ints parents1 = random_tree(size(random), random);
    const Ints parents2 = random_tree(size(random), random);
    const PairCostsFixture fixture(static_cast<int>(parents1.size()),
                                   static_cast<int>(parents2.size()), trial % 2 == 1, random);
    ASSERT_EQ(distance_by(quorb::Algorithm::kPath, parents1, parents2, fixture.costs),
              distance_by(quorb::Algorithm::kKeyroot, parents1, parents2, fixture.costs))
        << "trial " << trial;
  }
}

// Deep trees take no recursion: a long path and a long zig-zag against a
// small tree (a very small one for the zig-zag, on which the keyroot
// programme that checks the result is slow).
TEST(PathStrategy, DeepTreesAgainstASmallTree) {
  std::mt19937 random(3);
  const std::vector<std::pair<Ints, Ints>> pairs = {{chain(100000), random_tree(6, random)},
                                                    {zig_zag(20000), chain(2)}};
  for (const auto& [deep, small] : pairs) {
    const PairCostsFixture fixture(static_cast<int>(deep.size()),
                                   static_cast<int>(small.size()), false, random);
    EXPECT_EQ(distance_by(quorb::Algorithm::kPath, deep, small, fixture.costs),
              distance_by(quorb::Algorithm::kKeyroot, deep, small, fixture.costs));
  }
}

// Real costs that round: the scans add each node's own cost as they go, so
// that a distance is off by no more than an ulp of the pair's summed deletes
// and inserts per node, however long the path, and a tree is at distance 0
// from itself exactly. Here the labels of two chains differ in the middle,
// where a delete and an insert cost less than the relabel.
TEST(PathStrategy, RealCostsRoundOnlyAsTheirSumsDo) {
  const int n = 300;
  const quorb::PreparedTree tree(chain(n));
  quorb::RealNodeCosts costs;
  costs.delete1.assign(n, 0.1);
  costs.insert2.assign(n, 0.3);
  costs.relabel_cost = 0.7;
  costs.label_ids1.assign(n, 0);
  costs.label_ids2.assign(n, 0);
  for (const int other_label : {0, 1}) {
    costs.label_ids2[n / 2] = other_label;
    const double total = n * 0.1 + n * 0.3;
    const double tolerance = 2 * n * (std::nextafter(total, 2 * total) - total);
    const double found = quorb::compute_path_distance(tree, tree, costs, 1, nullptr);
    if (other_label == 0) {
      EXPECT_EQ(found, 0.0);
    } else {
      EXPECT_NEAR(found, 0.1 + 0.3, tolerance);
    }
  }
}

TEST(PathStrategy, TheChoiceFollowsThePredictedWork) {
  std::mt19937 random(2);
  const quorb::PreparedTree zig_zag1(zig_zag(600)), zig_zag2(zig_zag(580));
  const quorb::PreparedTree random1(random_tree(600, random)), random2(random_tree(580, random));
  // Free inserts leave the bounded programme out (zig-zags this large would
  // otherwise try it first): the choice is between the unbounded two.
  quorb::NodeCosts free_inserts;
  free_inserts.delete1.assign(600, 1);
  free_inserts.insert2.assign(580, 0);
  free_inserts.label_ids1.assign(600, 0);
  free_inserts.label_ids2.assign(580, 0);
  EXPECT_EQ(quorb::choose_algorithm(zig_zag1, zig_zag2, free_inserts), quorb::Algorithm::kPath);
  EXPECT_EQ(quorb::choose_algorithm(random1, random2), quorb::Algorithm::kKeyroot);
  EXPECT_EQ(quorb::choose_algorithm(quorb::PreparedTree(table(200)),
                                    quorb::PreparedTree(table(190))),
            quorb::Algorithm::kKeyroot);
}

class StopAtSecondPoll : public quorb::StopRequest {
 public:
  bool stop_requested() override { return ++polls == 2; }
  int polls = 0;
};

// A zig-zag pair of 1,500 nodes on `threads` threads stops at the request's
// second poll.
void expect_stopped_at_second_poll(int threads) {
  const quorb::PreparedTree tree(zig_zag(1500));
  quorb::NodeCosts costs;
  costs.label_ids1.assign(1500, 0);
  costs.label_ids2.assign(1500, 1);
  StopAtSecondPoll request;
  EXPECT_THROW(
      quorb::compute_distance(tree, tree, costs, threads, &request, quorb::Algorithm::kPath),
      quorb::Stopped);
  EXPECT_EQ(request.polls, 2);
}

TEST(PathStrategy, StopsWhenAsked) { expect_stopped_at_second_poll(1); }

// A deep tree with branches of one to three nodes on either side of a long
// spine: paths with left runs, single right leaves and right runs of several
// nodes.
Ints deep_random_tree(int n, std::mt19937& random) {
  std::vector<Ints> children(n);
  std::uniform_int_distribution<int> branch_size(1, 3);
  std::bernoulli_distribution to_the_left(0.5);
  int spine = 0;
  int next = 1;
  while (next < n) {
    const int spine_child = next++;
    Ints left, right;
    for (int branches = 0; branches < 2 && next < n; ++branches) {
      // A branch is a little chain below the spine node.
      const int top = next;
      const int nodes = std::min(branch_size(random), n - next);
      for (int node = top; node + 1 < top + nodes; ++node) children[node].push_back(node + 1);
      next += nodes;
      (to_the_left(random) ? left : right).push_back(top);
    }
    children[spine] = left;
    children[spine].push_back(spine_child);
    children[spine].insert(children[spine].end(), right.begin(), right.end());
    spine = spine_child;
  }
  return preorder_parents(children, 0);
}

template <typename Value>
void expect_same_grid(const quorb::Grid<Value>& expected, const quorb::Grid<Value>& found,
                      const std::string& name) {
  ASSERT_EQ(expected.rows(), found.rows()) << name;
  ASSERT_EQ(expected.columns(), found.columns()) << name;
  for (int r = 0; r < expected.rows(); ++r) {
    ASSERT_TRUE(std::equal(expected.row(r), expected.row(r) + expected.columns(), found.row(r)))
        << name << ", row " << r;
  }
}

// Real costs from a few values that are not whole, so that sums are not
// exact in every order.
struct RealCostsFixture {
  RealCostsFixture(int n1, int n2, std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 4);
    const double values[] = {0.1, 0.35, 1.0, 1.7, 2.25};
    for (int x = 0; x < n1; ++x) costs.delete1.push_back(values[pick(random)]);
    for (int y = 0; y < n2; ++y) costs.insert2.push_back(values[pick(random)]);
    matrix.assign(n1, std::vector<double>(n2));
    for (std::vector<double>& row : matrix) {
      for (double& cost : row) cost = values[pick(random)] - 0.1;
      costs.relabel_rows.push_back(row.data());
    }
    for (int y = 0; y < n2; ++y) costs.relabel_columns.push_back(y);
  }

  std::vector<std::vector<double>> matrix;
  quorb::RealNodeCosts costs;
};

using PathStrategyThreads = ThreadStartHook;

// Every subtree distance, not only the pair's, is the same on any number of
// threads: long paths are shared between threads and short ones are not.
TEST_F(PathStrategyThreads, EveryThreadCountGivesTheSameSubtreeDistances) {
  std::mt19937 random(17);
  enum class CostForm { kUnit, kWeighted, kReal };
  struct Case {
    const char* name;
    Ints parents1;
    Ints parents2;
    CostForm costs;
  };
  const std::vector<Case> cases = {
      {"zig-zags, unit costs", zig_zag(300), zig_zag(290), CostForm::kUnit},
      {"caterpillars, weighted", caterpillar(360), caterpillar(350), CostForm::kWeighted},
      {"deep random trees, real costs", deep_random_tree(330, random),
       deep_random_tree(320, random), CostForm::kReal},
      {"deep random trees, second larger, unit costs", deep_random_tree(300, random),
       deep_random_tree(340, random), CostForm::kUnit},
      {"zig-zag and deep random, second larger, real costs", zig_zag(280),
       deep_random_tree(330, random), CostForm::kReal},
  };
  for (const Case& c : cases) {
    const quorb::PreparedTree tree1(c.parents1), tree2(c.parents2);
    const int n1 = tree1.size(), n2 = tree2.size();
    const auto by_threads = [&](const auto& costs) {
      starts = 0;
      const auto one = quorb::compute_path_subtree_distances(tree1, tree2, costs, 1, nullptr);
      EXPECT_EQ(starts, 0) << c.name;
      for (const int threads : {2, 3}) {
        starts = 0;
        const auto many =
            quorb::compute_path_subtree_distances(tree1, tree2, costs, threads, nullptr);
        EXPECT_GT(starts, 0) << c.name;
        expect_same_grid(one, many, std::string(c.name) + ", " + std::to_string(threads));
      }
    };
    if (c.costs == CostForm::kReal) {
      by_threads(RealCostsFixture(n1, n2, random).costs);
    } else {
      by_threads(PairCostsFixture(n1, n2, c.costs == CostForm::kWeighted, random).costs);
    }
  }
}

TEST_F(PathStrategyThreads, StopsWhenAskedWithThreadsRunning) {
  expect_stopped_at_second_poll(2);
  EXPECT_EQ(starts, 2);
}

// A thread that cannot start ends the call, the one started finishing first.
TEST_F(PathStrategyThreads, AThreadThatCannotStartEndsTheCall) {
  std::mt19937 random(4);
  const quorb::PreparedTree tree1(zig_zag(300)), tree2(zig_zag(290));
  const PairCostsFixture fixture(300, 290, false, random);
  fail_at = 1;
  EXPECT_THROW(quorb::compute_distance(tree1, tree2, fixture.costs, 2, nullptr,
                                       quorb::Algorithm::kPath),
               quorb::ThreadStartFailure);
  EXPECT_EQ(starts, 1);
}

}  // namespace
