// Relabel costs by content: labels that carry a sequence of tokens (a table
// cell's text and inline markup) relabel into each other at the Levenshtein
// distance of their sequences over the longer one's length, computed when the
// engine reads the pair.

#ifndef QUORB_QUORB_CONTENT_COSTS_H_
#define QUORB_QUORB_CONTENT_COSTS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "quorb/computed_relabels.h"
#include "quorb/stop.h"

namespace quorb {

// Per label id a: groups[a], the group whose labels relabel by content (a
// table cell's spans), or -1 for a label without content; its tokens are
// tokens[starts[a], starts[a + 1]), any ints. Between two different ids the
// relabel costs 1, except between two ids of one group >= 0, which cost the
// normalised Levenshtein distance of their tokens: distance / max(length1,
// length2) in double precision, as a published evaluation computes it; 0
// between equal ids.
struct Contents {
  std::vector<int> groups;
  std::vector<int64_t> starts;
  std::vector<int> tokens;
};

// Throws std::invalid_argument unless starts holds groups.size() + 1
// positions, from 0 up to tokens.size() and never decreasing.
void check_contents(const Contents& contents);

// The Levenshtein distance between two token sequences, bit-parallel (Myers'
// blocks of 64 rows), in time about |a| x |b| / 64 and memory about the
// shorter one's distinct tokens x its length / 64 words. `alphabet` bounds
// every token (0 <= token < alphabet); `poll(words)` is called with the
// words of work done since its last call, every few thousand words, so that a
// caller can stop a long comparison by throwing.
class Levenshtein {
 public:
  using Poll = std::function<void(int64_t)>;

  explicit Levenshtein(int alphabet);

  int64_t distance(const int* a, int64_t n, const int* b, int64_t m, const Poll& poll);

 private:
  // Rows of masks, one per distinct token of the pattern, words_ words each;
  // row 0 is that of every token absent from it.
  void prepare_pattern(const int* pattern, int64_t length, int64_t text_length);
  void forget_pattern(const int* pattern, int64_t length);
  int64_t scan_text(int64_t pattern_length, const int* text, int64_t length, const Poll& poll);
  int64_t one_word_distance(const int* pattern, int64_t n, const int* text, int64_t m,
                            const Poll& poll);

  std::vector<int> row_of_;
  std::vector<uint64_t> masks_;
  std::vector<uint64_t> vp_, vn_;
  int64_t words_ = 0;
};

// Contents as the relabel costs of one comparison, the tokens renumbered from
// 0 up. `stop` (may be null) is asked every few milliseconds of comparing,
// from the thread that built the costs only; Stopped ends a comparison.
class ContentRelabels : public ComputedRelabels {
 public:
  ContentRelabels(Contents contents, StopRequest* stop);

  double cost(int from, int to) override;

 private:
  double content_cost(int from, int to);
  void poll(int64_t words);

  Contents contents_;
  // The costs met so far between labels with content, by their places among
  // them, where that table is small: a pair of labels is met again wherever
  // the trees repeat its two contents, and the bounded programme meets its
  // pairs once per bound it tries.
  std::vector<int> places_;
  int64_t filled_;
  std::vector<double> remembered_;
  Levenshtein levenshtein_;
  Levenshtein::Poll poll_;
  StopRequest* stop_;
  std::thread::id caller_;
  // Words of comparing left before the clock is read again.
  int64_t budget_ = 0;
  std::chrono::steady_clock::time_point next_poll_{};
};

}  // namespace quorb

#endif  // QUORB_QUORB_CONTENT_COSTS_H_
