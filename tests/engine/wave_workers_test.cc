#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorb/tree_edit_distance.h"
#include "wave_workers.h"

namespace {

using Ints = std::vector<int>;
using Labels = std::vector<std::string>;
using Matrix = std::vector<std::vector<int>>;

// Replaces the engine's thread starter for one test: counts the starts and
// refuses the start numbered fail_at (counting from 0), if any.
class ThreadStartHook : public testing::Test {
 protected:
  static inline int starts = 0;
  static inline int fail_at = -1;

  static std::thread counting_start(std::function<void()> task) {
    if (starts == fail_at) {
      throw std::system_error(EAGAIN, std::generic_category(),
                              "thread start refused by test");
    }
    ++starts;
    return quorb::start_standard_thread(std::move(task));
  }

  void SetUp() override {
    starts = 0;
    fail_at = -1;
    quorb::thread_starter = &counting_start;
  }
  void TearDown() override {
    quorb::thread_starter = &quorb::start_standard_thread;
  }
};

Ints chain(int n) {
  Ints parents(n);
  for (int i = 0; i < n; ++i) parents[i] = i - 1;
  return parents;
}

// A chain of `length` nodes whose last node has two leaf children: two
// keyroots, levels 0 and 1.
Ints chain_with_fork(int length) {
  Ints parents = chain(length);
  parents.push_back(length - 1);
  parents.push_back(length - 1);
  return parents;
}

// A root with `leaves` leaf children.
Ints star(int leaves) {
  Ints parents(leaves + 1, 0);
  parents[0] = -1;
  return parents;
}

int uniform_distance(const Ints& parents1, const Ints& parents2,
                     int num_threads) {
  return compute_tree_edit_distance_uniform(Labels(parents1.size(), "a"),
                                            parents1,
                                            Labels(parents2.size(), "b"),
                                            parents2, num_threads);
}

// Tree 1 has keyroot levels {0, 1}, tree 2 (a root with four leaves) levels
// {0, 0, 0, 1}: waves of 3, 4 and 1 pairs, 300 nodes in all.
TEST_F(ThreadStartHook, OnlyWavesOfAtLeastTPairsStartThreads) {
  const Ints parents1 = chain_with_fork(293);
  const Ints parents2 = star(4);
  const int expected = uniform_distance(parents1, parents2, 1);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(uniform_distance(parents1, parents2, 4), expected);
  EXPECT_EQ(starts, 4);  // the wave of 4; the waves of 3 and 1 stay put
  starts = 0;
  EXPECT_EQ(uniform_distance(parents1, parents2, 3), expected);
  EXPECT_EQ(starts, 6);  // waves of 3 and 4
}

TEST_F(ThreadStartHook, TMoreThanTheProcessorsStillStartsTThreads) {
  const Ints parents1 = chain_with_fork(293);
  const Ints parents2 = star(40);
  const int expected = uniform_distance(parents1, parents2, 1);
  const int T = 4 * static_cast<int>(std::thread::hardware_concurrency()) + 1;
  EXPECT_EQ(uniform_distance(parents1, parents2, T), expected);
  EXPECT_EQ(starts % T, 0);
  EXPECT_GT(starts, 0);
}

TEST_F(ThreadStartHook, SingleKeyrootChainsStartNoThread) {
  EXPECT_EQ(uniform_distance(chain(150), chain(150), 4), 150);
  EXPECT_EQ(starts, 0);
}

TEST_F(ThreadStartHook, RefusedStartJoinsRunningWorkersAndPropagates) {
  const Ints parents1 = chain_with_fork(293);
  const Ints parents2 = star(4);
  Ints rightmost_leaf1 = compute_rightmost_leaves(build_children(parents1));
  Ints keyroots1 = compute_keyroots(rightmost_leaf1);
  Ints rightmost_leaf2 = compute_rightmost_leaves(build_children(parents2));
  Ints keyroots2 = compute_keyroots(rightmost_leaf2);
  const int n1 = static_cast<int>(parents1.size());
  const Matrix costs(n1, Ints(5, 1));
  Matrix tree_dist(n1, Ints(5, -1));
  fail_at = 2;  // two workers of the wave of 4 are running by then
  EXPECT_THROW(quorb::parallel_CPU_compute(rightmost_leaf1, keyroots1,
                                           rightmost_leaf2, keyroots2, costs,
                                           tree_dist, n1, 5, 4),
               std::system_error);
  EXPECT_EQ(starts, 2);
  // Wave 0 (the fork's first leaf against the four leaves) has been written;
  // the root pair has not.
  EXPECT_EQ(tree_dist[n1 - 2][1], 1);
  EXPECT_EQ(tree_dist[0][0], -1);
}

TEST_F(ThreadStartHook, RefusedStartReachesTheEntryFunctionCaller) {
  fail_at = 0;
  EXPECT_THROW(uniform_distance(chain_with_fork(293), star(4), 4),
               std::system_error);
}


namespace shapes {

// Each returns a preorder parent array of n nodes.

Ints random_tree(int n, std::mt19937& random) {
  Ints parents = {-1};
  Ints path = {0};
  for (int node = 1; node < n; ++node) {
    std::uniform_int_distribution<int> depth(1, static_cast<int>(path.size()));
    path.resize(depth(random));
    parents.push_back(path.back());
    path.push_back(node);
  }
  return parents;
}

Ints wide(int n, std::mt19937&) {
  Ints parents = {-1};
  for (int node = 1; node < n; ++node) parents.push_back(node % 4 == 1 ? 0 : node - 1);
  return parents;
}

// Preorder parents of a tree given as child lists over arbitrary node ids.
Ints preorder_parents(const std::vector<Ints>& children, int root) {
  Ints parents;
  std::vector<std::pair<int, int>> stack = {{root, -1}};  // node, parent index
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    const int index = static_cast<int>(parents.size());
    parents.push_back(parent);
    for (auto child = children[node].rbegin(); child != children[node].rend(); ++child) {
      stack.push_back({*child, index});
    }
  }
  return parents;
}

// A spine in which every node has a leaf and the next spine node as children,
// the spine going to the last child and the first child in turn.
Ints zig_zag(int n, std::mt19937&) {
  std::vector<Ints> children(n);
  int spine = 0;
  for (int next = 1; next + 1 < n; next += 2) {
    const int leaf = next + 1;
    children[spine] = spine % 4 == 0 ? Ints{leaf, next} : Ints{next, leaf};
    spine = next;
  }
  if (n % 2 == 0) children[spine].push_back(n - 1);
  return preorder_parents(children, 0);
}

Ints chain_shape(int n, std::mt19937&) { return chain(n); }

}  // namespace shapes

struct ShapeCase {
  const char* name;
  Ints (*shape1)(int, std::mt19937&);
  int n1;
  Ints (*shape2)(int, std::mt19937&);
  int n2;
};

Matrix final_tree_dist(const Ints& parents1, const Ints& parents2,
                       const Matrix& costs, int num_threads) {
  Ints rightmost_leaf1 = compute_rightmost_leaves(build_children(parents1));
  Ints keyroots1 = compute_keyroots(rightmost_leaf1);
  Ints rightmost_leaf2 = compute_rightmost_leaves(build_children(parents2));
  Ints keyroots2 = compute_keyroots(rightmost_leaf2);
  const int n1 = static_cast<int>(parents1.size());
  const int n2 = static_cast<int>(parents2.size());
  Matrix tree_dist(n1, Ints(n2, -1));
  quorb::parallel_CPU_compute(rightmost_leaf1, keyroots1, rightmost_leaf2,
                              keyroots2, costs, tree_dist, n1, n2, num_threads);
  return tree_dist;
}

TEST(WaveWorkers, TreeDistIsTheSameForEveryThreadCount) {
  const ShapeCase cases[] = {
      {"random just under the threshold", shapes::random_tree, 150,
       shapes::random_tree, 149},
      {"random at the threshold", shapes::random_tree, 150, shapes::random_tree, 150},
      {"random", shapes::random_tree, 700, shapes::random_tree, 500},
      {"wide", shapes::wide, 400, shapes::wide, 450},
      {"zig-zag", shapes::zig_zag, 200, shapes::zig_zag, 151},
      {"chain against random", shapes::chain_shape, 300, shapes::random_tree, 300},
  };
  std::mt19937 random(2026);
  for (const ShapeCase& c : cases) {
    const Ints parents1 = c.shape1(c.n1, random);
    const Ints parents2 = c.shape2(c.n2, random);
    std::uniform_int_distribution<int> cost(-1, 3);
    Matrix costs(c.n1, Ints(c.n2));
    for (Ints& row : costs) {
      for (int& cell : row) cell = cost(random);
    }
    const Matrix expected = final_tree_dist(parents1, parents2, costs, 1);
    for (const int num_threads : {-3, 0, 2, 3, 4, 8, 17}) {
      EXPECT_EQ(final_tree_dist(parents1, parents2, costs, num_threads), expected)
          << c.name << " with " << num_threads << " threads";
    }
  }
}

}  // namespace
