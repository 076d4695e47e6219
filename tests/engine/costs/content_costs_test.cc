// Relabel costs by content: the bit-parallel Levenshtein distance against the
// textbook table on sequences that cross word boundaries, the cost rule, every
// algorithm reading the costs on demand as it reads them from a table, and a
// stop in the middle of one long comparison.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quorb/content_costs.h"
#include "quorb/distance.h"
#include "quorb/node_costs.h"
#include "test_trees.h"

namespace {

using namespace test_trees;

int64_t textbook_distance(const Ints& a, const Ints& b) {
  std::vector<int64_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diagonal = row[0];
    row[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int64_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Ints random_tokens(int length, int alphabet, std::mt19937& random) {
  std::uniform_int_distribution<int> token(0, alphabet - 1);
  Ints tokens(length);
  for (int& t : tokens) t = token(random);
  return tokens;
}

const quorb::Levenshtein::Poll kNoPoll = [](int64_t) {};

TEST(ContentCosts, LevenshteinIsTheTextbookDistance) {
  std::mt19937 random(3);
  quorb::Levenshtein levenshtein(5);
  // Lengths on both sides of one, two and three words, small and large
  // alphabets, and one sequence a near-copy of the other.
  for (const int length : {0, 1, 2, 63, 64, 65, 127, 128, 129, 200}) {
    for (const int other : {0, 1, 40, 64, 65, 150}) {
      for (const int alphabet : {2, 5}) {
        const Ints a = random_tokens(length, alphabet, random);
        Ints b = random_tokens(other, alphabet, random);
        if (other == 150 && length > 0) {
          b = a;
          b[length / 2] = (b[length / 2] + 1) % alphabet;
          b.insert(b.begin() + length / 3, 0);
        }
        EXPECT_EQ(levenshtein.distance(a.data(), a.size(), b.data(), b.size(), kNoPoll),
                  textbook_distance(a, b))
            << length << " x " << b.size() << " over " << alphabet;
      }
    }
  }
}

// Ids 0 and 1 are tags; 2 to 4 cells of group 0, 5 a cell of group 1.
quorb::Contents cell_contents() {
  quorb::Contents contents;
  contents.groups = {-1, -1, 0, 0, 0, 1};
  const std::vector<Ints> tokens = {{}, {}, {7, 8, 9, 9}, {7, 9}, {100, 8}, {7, 9}};
  contents.starts = {0};
  for (const Ints& cell : tokens) {
    contents.tokens.insert(contents.tokens.end(), cell.begin(), cell.end());
    contents.starts.push_back(static_cast<int64_t>(contents.tokens.size()));
  }
  return contents;
}

TEST(ContentCosts, CellsOfOneGroupCostTheirNormalisedDistance) {
  quorb::ContentRelabels relabels(cell_contents(), nullptr);
  EXPECT_EQ(relabels.cost(2, 2), 0.0);
  EXPECT_EQ(relabels.cost(0, 1), 1.0);
  EXPECT_EQ(relabels.cost(0, 2), 1.0);
  EXPECT_EQ(relabels.cost(3, 5), 1.0);  // equal tokens, other spans
  EXPECT_EQ(relabels.cost(2, 3), 2.0 / 4.0);
  EXPECT_EQ(relabels.cost(3, 2), 2.0 / 4.0);
  EXPECT_EQ(relabels.cost(3, 4), 2.0 / 2.0);
  EXPECT_EQ(relabels.cost(2, 4), 3.0 / 4.0);
}

TEST(ContentCosts, MalformedContentsAreRefused) {
  quorb::Contents contents = cell_contents();
  contents.starts.pop_back();
  EXPECT_THROW(quorb::ContentRelabels(contents, nullptr), std::invalid_argument);
  contents = cell_contents();
  std::swap(contents.starts[2], contents.starts[3]);
  EXPECT_THROW(quorb::ContentRelabels(contents, nullptr), std::invalid_argument);
}

// The costs of `contents` as a table over every node pair.
struct TabledCosts {
  TabledCosts(quorb::ContentRelabels& relabels, const Ints& ids1, const Ints& ids2) {
    for (const int a : ids1) {
      for (const int b : ids2) table.push_back(relabels.cost(a, b));
    }
    for (size_t x = 0; x < ids1.size(); ++x) {
      costs.relabel_rows.push_back(table.data() + x * ids2.size());
    }
    for (size_t y = 0; y < ids2.size(); ++y) costs.relabel_columns.push_back(static_cast<int>(y));
  }
  std::vector<double> table;
  quorb::RealNodeCosts costs;
};

TEST(ContentCosts, EveryAlgorithmReadsComputedCostsAsATable) {
  std::mt19937 random(8);
  std::uniform_int_distribution<int> size(1, 40), id(0, 5);
  for (int k = 0; k < 40; ++k) {
    const Ints parents1 = random_tree(size(random), random);
    const Ints parents2 = k % 2 == 0 ? parents1 : random_tree(size(random), random);
    Ints ids1(parents1.size()), ids2(parents2.size());
    for (int& label : ids1) label = id(random);
    for (int& label : ids2) label = id(random);
    const quorb::PreparedTree tree1(parents1), tree2(parents2);
    quorb::ContentRelabels relabels(cell_contents(), nullptr);
    const TabledCosts tabled(relabels, ids1, ids2);
    quorb::RealNodeCosts computed;
    computed.label_ids1 = ids1;
    computed.label_ids2 = ids2;
    computed.computed_relabels = &relabels;
    const double expected = quorb::compute_distance(tree1, tree2, tabled.costs, 1);
    for (const auto algorithm : {quorb::Algorithm::kAuto, quorb::Algorithm::kKeyroot,
                                 quorb::Algorithm::kPath, quorb::Algorithm::kBounded}) {
      EXPECT_DOUBLE_EQ(
          quorb::compute_distance(tree1, tree2, computed, 1, nullptr, algorithm), expected)
          << k << " " << static_cast<int>(algorithm);
    }
    const quorb::RealEditMapping mapping =
        quorb::compute_edit_mapping(tree1, tree2, computed, 1, nullptr);
    EXPECT_DOUBLE_EQ(mapping.distance, expected);
  }
}

class StopAfter : public quorb::StopRequest {
 public:
  bool stop_requested() override { return ++asked_ > 1; }
  int asked() const { return asked_; }

 private:
  int asked_ = 0;
};

TEST(ContentCosts, ALongComparisonStopsWhenAsked) {
  std::mt19937 random(5);
  quorb::Contents contents;
  contents.groups = {0, 0};
  const int length = 1 << 17;
  contents.tokens = random_tokens(2 * length, 30, random);
  contents.starts = {0, length, 2 * length};
  StopAfter stop;
  quorb::ContentRelabels relabels(contents, &stop);
  EXPECT_THROW(relabels.cost(0, 1), quorb::Stopped);
  EXPECT_EQ(stop.asked(), 2);
}

}  // namespace
