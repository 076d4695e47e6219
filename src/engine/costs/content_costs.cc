#include "quorb/content_costs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/input_checks.h"

namespace quorb {

namespace {

constexpr int kWordBits = 64;
// Work between two calls of a comparison's poll: some tens of microseconds.
constexpr int64_t kWordsPerPoll = int64_t{1} << 16;
// The most costs remembered: 8 MiB of them.
constexpr int64_t kMostRemembered = int64_t{1} << 20;
// A cost not computed yet.
constexpr double kUnknown = -1;
// As often as the engine's own stop checks ask.
constexpr std::chrono::milliseconds kPollInterval{10};

int64_t words_for(int64_t length) { return (length + kWordBits - 1) / kWordBits; }

// The tokens renumbered 0, 1, ... in order of first appearance, and how many
// distinct ones there are.
int renumber_tokens(std::vector<int>& tokens) {
  std::unordered_map<int, int> number_of;
  for (int& token : tokens) {
    token = number_of.emplace(token, static_cast<int>(number_of.size())).first->second;
  }
  return static_cast<int>(number_of.size());
}

// Each label's place among those with content, -1 for one without.
std::vector<int> places_of_filled(const std::vector<int>& groups) {
  std::vector<int> places;
  places.reserve(groups.size());
  int filled = 0;
  for (const int group : groups) places.push_back(group >= 0 ? filled++ : -1);
  return places;
}

}  // namespace

void check_contents(const Contents& contents) {
  const std::vector<int64_t>& starts = contents.starts;
  if (starts.size() != contents.groups.size() + 1) {
    throw std::invalid_argument("the contents have " + std::to_string(starts.size()) +
                                " starts for " + std::to_string(contents.groups.size()) +
                                " labels, not one more");
  }
  if (starts.front() != 0 || starts.back() != static_cast<int64_t>(contents.tokens.size()) ||
      !std::is_sorted(starts.begin(), starts.end())) {
    throw std::invalid_argument("the contents' starts run from 0 up to the " +
                                std::to_string(contents.tokens.size()) +
                                " tokens, never decreasing");
  }
}

Levenshtein::Levenshtein(int alphabet) : row_of_(alphabet, 0) {}

void Levenshtein::prepare_pattern(const int* pattern, int64_t length, int64_t text_length) {
  words_ = words_for(length);
  int rows = 1;
  for (int64_t i = 0; i < length; ++i) {
    if (row_of_[pattern[i]] == 0) row_of_[pattern[i]] = rows++;
  }
  const double bytes = static_cast<double>(rows) * words_ * sizeof(uint64_t);
  check_working_memory_described(bytes, [&] {
    return "the comparison of contents of " + std::to_string(length) + " and " +
           std::to_string(text_length) + " tokens";
  });
  masks_.assign(static_cast<size_t>(rows) * words_, 0);
  for (int64_t i = 0; i < length; ++i) {
    masks_[row_of_[pattern[i]] * words_ + i / kWordBits] |= uint64_t{1} << (i % kWordBits);
  }
  vp_.assign(words_, ~uint64_t{0});
  vn_.assign(words_, 0);
}

void Levenshtein::forget_pattern(const int* pattern, int64_t length) {
  for (int64_t i = 0; i < length; ++i) row_of_[pattern[i]] = 0;
}

namespace {

// The horizontal deltas that leave a block, as carries into the next.
struct Carries {
  uint64_t plus;
  uint64_t minus;
};

// One text token through one block of the pattern's rows: `match` holds the
// rows where the token is the pattern's, vp and vn the block's vertical
// deltas (+1 and -1), `top` the bit of the block's last row.
inline Carries advance_block(uint64_t match, uint64_t& vp, uint64_t& vn, uint64_t top,
                             Carries in) {
  const uint64_t x = match | in.minus;
  const uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
  uint64_t hp = vn | ~(d0 | vp);
  uint64_t hn = d0 & vp;
  const Carries out = {(hp & top) != 0, (hn & top) != 0};
  hp = (hp << 1) | in.plus;
  hn = (hn << 1) | in.minus;
  vp = hn | ~(d0 | hp);
  vn = hp & d0;
  return out;
}

}  // namespace

// Myers' blocks in Hyyrö's form: the vertical deltas of the pattern's rows as
// two bit vectors per word, advanced by one text token at a time; a block
// hands the horizontal delta of its last row to the next, and the last row's
// delta moves the distance.
int64_t Levenshtein::scan_text(int64_t pattern_length, const int* text, int64_t length,
                               const Poll& poll) {
  constexpr uint64_t kHighBit = uint64_t{1} << (kWordBits - 1);
  const uint64_t last = uint64_t{1} << ((pattern_length - 1) % kWordBits);
  const int64_t inner = words_ - 1;
  uint64_t* const vp = vp_.data();
  uint64_t* const vn = vn_.data();
  int64_t distance = pattern_length;
  int64_t unpolled = 0;
  for (int64_t j = 0; j < length; ++j) {
    const uint64_t* const match = masks_.data() + row_of_[text[j]] * words_;
    // Row 0 is the empty pattern: each text token adds 1.
    Carries carries = {1, 0};
    for (int64_t w = 0; w < inner; ++w) {
      carries = advance_block(match[w], vp[w], vn[w], kHighBit, carries);
    }
    carries = advance_block(match[inner], vp[inner], vn[inner], last, carries);
    distance += static_cast<int64_t>(carries.plus) - static_cast<int64_t>(carries.minus);
    unpolled += words_;
    if (unpolled >= kWordsPerPoll) {
      poll(unpolled);
      unpolled = 0;
    }
  }
  if (unpolled > 0) poll(unpolled);
  return distance;
}

// As scan_text for a pattern of one word, with its masks on the stack: most
// cells are short, and their pairs many.
int64_t Levenshtein::one_word_distance(const int* pattern, int64_t n, const int* text, int64_t m,
                                       const Poll& poll) {
  uint64_t masks[kWordBits + 1] = {};
  int rows = 1;
  for (int64_t i = 0; i < n; ++i) {
    int& row = row_of_[pattern[i]];
    if (row == 0) row = rows++;
    masks[row] |= uint64_t{1} << i;
  }
  const uint64_t last = uint64_t{1} << (n - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  int64_t distance = n;
  for (int64_t j = 0; j < m; ++j) {
    const Carries carries = advance_block(masks[row_of_[text[j]]], vp, vn, last, {1, 0});
    distance += static_cast<int64_t>(carries.plus) - static_cast<int64_t>(carries.minus);
  }
  forget_pattern(pattern, n);
  poll(m);
  return distance;
}

int64_t Levenshtein::distance(const int* a, int64_t n, const int* b, int64_t m,
                              const Poll& poll) {
  // The common prefix and suffix cost nothing: near-equal contents compare
  // in time linear in their length.
  while (n > 0 && m > 0 && *a == *b) ++a, ++b, --n, --m;
  while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) --n, --m;
  if (n == 0 || m == 0) return std::max(n, m);
  // The shorter is the pattern: fewer words to advance per text token.
  if (n > m) std::swap(a, b), std::swap(n, m);
  if (n <= kWordBits) return one_word_distance(a, n, b, m, poll);
  prepare_pattern(a, n, m);
  try {
    const int64_t distance = scan_text(n, b, m, poll);
    forget_pattern(a, n);
    return distance;
  } catch (...) {
    forget_pattern(a, n);
    throw;
  }
}

ContentRelabels::ContentRelabels(Contents contents, StopRequest* stop)
    : contents_((check_contents(contents), std::move(contents))),
      places_(places_of_filled(contents_.groups)),
      filled_(static_cast<int64_t>(std::count_if(places_.begin(), places_.end(),
                                                  [](int place) { return place >= 0; }))),
      remembered_(filled_ * filled_ <= kMostRemembered ? filled_ * filled_ : 0, kUnknown),
      levenshtein_(renumber_tokens(contents_.tokens)),
      poll_([this](int64_t words) { poll(words); }),
      stop_(stop),
      caller_(std::this_thread::get_id()) {}

double ContentRelabels::cost(int from, int to) {
  if (from == to) return 0;
  const int group = contents_.groups[from];
  if (group < 0 || group != contents_.groups[to]) return 1;
  if (remembered_.empty()) return content_cost(from, to);
  double& remembered = remembered_[static_cast<int64_t>(places_[from]) * filled_ + places_[to]];
  if (remembered == kUnknown) remembered = content_cost(from, to);
  return remembered;
}

double ContentRelabels::content_cost(int from, int to) {
  const int* tokens = contents_.tokens.data();
  const int64_t* starts = contents_.starts.data();
  const int64_t n = starts[from + 1] - starts[from];
  const int64_t m = starts[to + 1] - starts[to];
  const int64_t distance =
      levenshtein_.distance(tokens + starts[from], n, tokens + starts[to], m, poll_);
  return static_cast<double>(distance) / static_cast<double>(std::max(n, m));
}

void ContentRelabels::poll(int64_t words) {
  budget_ -= words;
  if (budget_ >= 0) return;
  budget_ = kWordsPerPoll;
  if (stop_ == nullptr || std::this_thread::get_id() != caller_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_poll_) return;
  next_poll_ = now + kPollInterval;
  if (stop_->stop_requested()) throw Stopped();
}

}  // namespace quorb
