#include "content_distance.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "prepared_tree.h"
#include "quorb/content_costs.h"
#include "quorb/distance.h"
#include "quorb/node_costs.h"
#include "released_call.h"

namespace quorb_binding {

namespace py = pybind11;

namespace {

// Any buffer of C ints or 64-bit ints (array.array("i"), array.array("q")),
// read without a Python object per element: a cell may hold millions of
// tokens.
template <typename T>
using Numbers = py::array_t<T, py::array::c_style | py::array::forcecast>;

template <typename T>
std::vector<T> copied(const Numbers<T>& numbers) {
  const T* first = numbers.data();
  return std::vector<T>(first, first + numbers.size());
}

// The call's stop request: Ctrl-C, and a caller's check that raises once the
// call is no longer wanted (a pool of pairs that was given up), which a thread
// other than the main one needs, as signal handlers run on the main one only.
class CheckedStop : public SignalCheck {
 public:
  explicit CheckedStop(py::object check) : check_(std::move(check)) {}

  bool stop_requested() override {
    if (SignalCheck::stop_requested() || check_.is_none()) return raised();
    py::gil_scoped_acquire lock;
    try {
      check_();
    } catch (py::error_already_set& error) {
      keep(std::move(error));
    }
    return raised();
  }

 private:
  py::object check_;
};

// Relabels by label id alone, 1 between different ones: where no content
// can meet another, the engine's integer costs, its faster kind, suffice.
quorb::NodeCosts label_costs(std::vector<int> ids1, std::vector<int> ids2) {
  quorb::NodeCosts costs;
  costs.label_ids1 = std::move(ids1);
  costs.label_ids2 = std::move(ids2);
  return costs;
}

double content_distance(const std::shared_ptr<Tree>& tree1, const std::shared_ptr<Tree>& tree2,
                        std::vector<int> ids1, std::vector<int> ids2,
                        const Numbers<int>& groups, const Numbers<int64_t>& starts,
                        const Numbers<int>& tokens, py::object check) {
  quorb::Contents contents{copied(groups), copied(starts), copied(tokens)};
  const int label_count = static_cast<int>(contents.groups.size());
  quorb::check_label_ids(ids1, tree1->prepared().size(), label_count, "tree 1");
  quorb::check_label_ids(ids2, tree2->prepared().size(), label_count, "tree 2");
  quorb::check_contents(contents);
  const bool contents_meet = std::any_of(contents.groups.begin(), contents.groups.end(),
                                         [](int group) { return group >= 0; });
  CheckedStop stop(std::move(check));
  // One thread: the content costs are computed on the calling thread, which
  // alone may ask the stop request.
  if (!contents_meet) {
    const quorb::NodeCosts costs = label_costs(std::move(ids1), std::move(ids2));
    return released(stop, [&](quorb::StopRequest* request) {
      return static_cast<double>(quorb::compute_distance(
          tree1->prepared(), tree2->prepared(), costs, 1, request, quorb::Algorithm::kAuto));
    });
  }
  return released(stop, [&](quorb::StopRequest* request) {
    quorb::ContentRelabels relabels(std::move(contents), request);
    quorb::RealNodeCosts costs;
    costs.label_ids1 = std::move(ids1);
    costs.label_ids2 = std::move(ids2);
    costs.computed_relabels = &relabels;
    return quorb::compute_distance(tree1->prepared(), tree2->prepared(), costs, 1, request,
                                   quorb::Algorithm::kAuto);
  });
}

}  // namespace

void add_content_distance(py::module_& module) {
  module.def("content_distance", &content_distance, py::arg("tree1"), py::arg("tree2"),
             py::arg("ids1"), py::arg("ids2"), py::arg("groups"), py::arg("starts"),
             py::arg("tokens"), py::arg("check") = py::none(),
             "The distance between two prepared trees whose nodes carry label ids ids1 and\n"
             "ids2: deletes and inserts cost 1, relabels 1 between different ids except\n"
             "within one group >= 0 (groups[id], -1 for none), where they cost the\n"
             "Levenshtein distance of the ids' tokens (tokens[starts[id]:starts[id + 1]])\n"
             "over the longer one's length (integer costs where no id has a group).\n"
             "`check()`, called every few milliseconds, stops the call by raising.");
}

}  // namespace quorb_binding
