/*
 * Builds the per-tree summaries that a join or a nearest-neighbour search uses to skip pairs
 * before any distance runs, and an index over them. TokenNumbers first sizes a token range for
 * each label from both sides, then numbers every tree's nodes and counts how often each token
 * occurs. JoinSketches then turns each tree's tokens into ranks, rarest first, and keeps the cost
 * figures the size, degree and label bounds need. PrefixIndex lists, for each rank, the column
 * trees whose first `length` ranked tokens hold it, ordered by size.
 */
#include "matrix/join_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/memory_limits.h"

namespace quorb {

namespace {

// Each node's children are found in preorder through rightmost_leaf: the first child is x + 1, and
// each next one starts just past the previous child's rightmost leaf. A root over two leaves has
// rightmost_leaf [2, 1, 2], which gives degrees [2, 0, 0] and the histogram {(0, 2), (2, 1)}.
std::vector<std::pair<int, int>> degree_histogram(const PreparedTree& tree) {
  const std::vector<int>& rightmost_leaf = tree.as_given().rightmost_leaf;
  std::vector<int> degrees(rightmost_leaf.size(), 0);
  for (size_t x = 0; x < rightmost_leaf.size(); ++x) {
    for (int child = static_cast<int>(x) + 1; child <= rightmost_leaf[x];
         child = rightmost_leaf[child] + 1) {
      ++degrees[x];
    }
  }
  // Sorting puts equal degrees next to each other, so one pass run-length encodes them in
  // ascending degree.
  std::sort(degrees.begin(), degrees.end());
  std::vector<std::pair<int, int>> histogram;
  for (const int degree : degrees) {
    if (histogram.empty() || histogram.back().first != degree) histogram.emplace_back(degree, 0);
    ++histogram.back().second;
  }
  return histogram;
}

// Token ids: the j-th node carrying label id l is token first_[l] + j, where
// first_ leaves each label room for its most frequent tree. Arrays over the
// dense label ids, not a hash of pairs: the collection's nodes are counted
// twice and looked up nowhere.
class TokenNumbers {
 public:
  TokenNumbers(const MatrixTrees& trees, int label_count, bool one_collection)
      : first_(label_count + 1, 0) {
    std::vector<int> in_tree(label_count, 0);
    std::vector<int>& most = first_;  // the most nodes of one tree per label, at first
    const auto count_side = [&](const std::vector<MatrixTree>& side) {
      for (const MatrixTree& tree : side) {
        for (const int id : tree.label_ids) most[id] = std::max(most[id], ++in_tree[id]);
        // Only the ids this tree touched are reset, so the reset costs the tree's size rather than
        // label_count.
        for (const int id : tree.label_ids) in_tree[id] = 0;
      }
    };
    count_side(trees.rows);
    if (!one_collection) count_side(trees.columns);
    int next = 0;
    // For instance, maximums [2, 1, 0] become first_ [0, 2, 3] with next = 3. Label 0 then owns
    // tokens 0 and 1, and label 1 owns token 2.
    for (int& entry : first_) next += std::exchange(entry, next);
    counts_.assign(next, 0);
  }

  // A tree's tokens, counted towards their rarity; `in_tree` is zero for
  // every label id before and after.
  std::vector<int> tokens_of(const std::vector<int>& label_ids, std::vector<int>& in_tree) {
    std::vector<int> tokens;
    tokens.reserve(label_ids.size());
    for (const int id : label_ids) {
      // The j-th occurrence of a label within the tree gets the j-th slot of that label's range.
      // first_ reserves room for the largest per-tree count, so the token stays inside the label's
      // range.
      const int token = first_[id] + in_tree[id]++;
      ++counts_[token];
      tokens.push_back(token);
    }
    for (const int id : label_ids) in_tree[id] = 0;
    return tokens;
  }

  // rank[token]: its place among all tokens, rarest first (ties by number).
  // Every token is held by some tree: each label has room for as many nodes
  // as one tree gives it.
  std::vector<int> ranks() const {
    std::vector<int> by_rarity(counts_.size());
    for (size_t t = 0; t < by_rarity.size(); ++t) by_rarity[t] = static_cast<int>(t);
    std::sort(by_rarity.begin(), by_rarity.end(), [this](int a, int b) {
      // Ties on count are broken by token number, so the order and the ranks are deterministic.
      return counts_[a] != counts_[b] ? counts_[a] < counts_[b] : a < b;
    });
    std::vector<int> rank(counts_.size());
    // rank is the inverse of the permutation by_rarity.
    for (size_t r = 0; r < by_rarity.size(); ++r) rank[by_rarity[r]] = static_cast<int>(r);
    return rank;
  }

 private:
  std::vector<int> first_;
  std::vector<int64_t> counts_;
};

std::vector<TreeSketch> sketch_side(const std::vector<MatrixTree>& side, TokenNumbers& numbers,
                                    std::vector<int>& in_tree, StopCheck* stop) {
  std::vector<TreeSketch> sketches;
  reserve_named(sketches, side.size(), "the trees' sketches for the filters");
  for (const MatrixTree& tree : side) {
    TreeSketch sketch;
    sketch.size = tree.tree->size();
    sketch.degrees = degree_histogram(*tree.tree);
    sketch.tokens = numbers.tokens_of(tree.label_ids, in_tree);
    // Work is counted in tree nodes.
    sketches.push_back(std::move(sketch));
    count_work(stop, tree.tree->size());
  }
  return sketches;
}

void rank_tokens(std::vector<TreeSketch>& sketches, const std::vector<int>& rank,
                 StopCheck* stop) {
  for (TreeSketch& sketch : sketches) {
    // Sorting the ranks ascending puts the rarest tokens first, and that is the prefix the index
    // reads.
    for (int& token : sketch.tokens) token = rank[token];
    std::sort(sketch.tokens.begin(), sketch.tokens.end());
    count_work(stop, static_cast<int64_t>(sketch.tokens.size()));
  }
}

int least_of(const std::vector<int>& costs) {
  // An empty cost list counts as 1.
  return costs.empty() ? 1 : *std::min_element(costs.begin(), costs.end());
}

}  // namespace

JoinSketches::JoinSketches(const MatrixTrees& trees, bool one_collection, StopCheck* stop)
    : one_collection_(one_collection) {
  const int label_count = trees.costs.label_count;
  TokenNumbers numbers(trees, label_count, one_collection);
  std::vector<int> in_tree(label_count, 0);
  // Both sides must be counted through tokens_of before ranks() is called, so the rarity is judged
  // over every tree. With one collection, columns_ stays empty and rank_tokens does nothing to it.
  rows_ = sketch_side(trees.rows, numbers, in_tree, stop);
  if (!one_collection) columns_ = sketch_side(trees.columns, numbers, in_tree, stop);
  const std::vector<int> rank = numbers.ranks();
  rank_tokens(rows_, rank, stop);
  rank_tokens(columns_, rank, stop);
  token_count_ = static_cast<int>(rank.size());
  const LabelCosts& costs = trees.costs;
  index_applies_ = costs.delete_costs.empty() && costs.insert_costs.empty() &&
                   costs.relabel_entries.empty() && costs.relabel_cost >= 1;
  cheapest_indel_ = std::min(least_of(costs.delete_costs), least_of(costs.insert_costs));
  relabel_cost_ = costs.relabel_cost;
}

int JoinSketches::size_window(int cut) const {
  // A zero indel cost cannot bound the size difference, so it gives -1, meaning any window. For
  // example, a cut of 5 with a cheapest indel of 2 gives a window of 2.
  if (cut < 0 || cheapest_indel_ == 0) return -1;
  return cut / cheapest_indel_;
}

int64_t JoinSketches::degree_bound(const TreeSketch& row, const TreeSketch& column) const {
  int64_t difference = 0;
  auto a = row.degrees.begin();
  auto b = column.degrees.begin();
  // This merges the two degree-sorted histograms and sums the L1 difference of their counts. A
  // degree present on only one side counts in full.
  while (a != row.degrees.end() || b != column.degrees.end()) {
    if (b == column.degrees.end() || (a != row.degrees.end() && a->first < b->first)) {
      difference += (a++)->second;
    } else if (a == row.degrees.end() || b->first < a->first) {
      difference += (b++)->second;
    } else {
      difference += std::abs((a++)->second - (b++)->second);
    }
  }
  // The expression is ceil(difference / 3). For example, a difference of 4 needs at least 2
  // indels.
  return cheapest_indel_ * ((difference + 2) / 3);
}

int64_t JoinSketches::label_bound(const TreeSketch& row, const TreeSketch& column,
                                  int64_t common) const {
  const int64_t smaller = std::min(row.size, column.size);
  const int64_t larger = std::max(row.size, column.size);
  // For example, sizes 5 and 7 sharing 3 tokens give 2 + min(c, 2) * 2.
  return larger - smaller + std::min(relabel_cost_, 2) * (smaller - common);
}

PrefixIndex::PrefixIndex(const JoinSketches& sketches, int length) : length_(length) {
  const int ranks = sketches.token_count();
  // The size is announced in bytes before resize, so the allocation can be checked against memory
  // limits.
  allocate_named("the label index", static_cast<double>(ranks) * sizeof(postings_[0]),
                 [&] { postings_.resize(ranks); });
  for (int t = 0; t < sketches.columns(); ++t) {
    const std::vector<int>& tokens = sketches.column(t).tokens;
    // A tree with fewer tokens than length posts all of them.
    const int prefix = std::min<int>(length, static_cast<int>(tokens.size()));
    for (int position = 0; position < prefix; ++position) {
      postings_[tokens[position]].push_back({sketches.column(t).size, t});
    }
  }
  for (std::vector<Posting>& postings : postings_) {
    // Postings are pushed in ascending column order, so the stable sort keeps columns ascending
    // within each size.
    std::stable_sort(postings.begin(), postings.end(),
                     [](const Posting& a, const Posting& b) { return a.size < b.size; });
  }
}

std::pair<const PrefixIndex::Posting*, const PrefixIndex::Posting*> PrefixIndex::postings_near(
    int rank, int size, int window) const {
  const std::vector<Posting>& postings = postings_[rank];
  if (window < 0) return {postings.data(), postings.data() + postings.size()};
  const auto below = [](const Posting& posting, int64_t bound) { return posting.size < bound; };
  // The bounds are computed in int64_t, so size ± window cannot overflow. For example, size 10
  // with window 2 selects the postings of sizes 8 to 12.
  const auto first = std::lower_bound(postings.begin(), postings.end(),
                                      int64_t{size} - window, below);
  const auto last = std::lower_bound(first, postings.end(), int64_t{size} + window + 1, below);
  return {postings.data() + (first - postings.begin()), postings.data() + (last - postings.begin())};
}

}  // namespace quorb
