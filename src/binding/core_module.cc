// quorb._core, the library's native module: trees prepared once, costs over
// label ids, and distances and mappings that release the interpreter lock and stop when a
// signal handler raises (Ctrl-C).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorb/tree_edit_distance.h"

namespace py = pybind11;

namespace {

// A validated tree with its labels, prepared for any number of comparisons.
class Tree {
 public:
  Tree(std::vector<std::string> labels, const std::vector<int>& parents)
      : labels_(std::move(labels)), prepared_(checked(labels_, parents)) {}

  const std::vector<std::string>& labels() const { return labels_; }
  const quorb::PreparedTree& prepared() const { return prepared_; }

 private:
  static const std::vector<int>& checked(const std::vector<std::string>& labels,
                                         const std::vector<int>& parents) {
    quorb::check_single_tree(labels, parents);
    return parents;
  }

  std::vector<std::string> labels_;
  quorb::PreparedTree prepared_;
};

// Costs over label ids shared by the two trees of a call: ids1 and ids2 give
// each node's id; delete and insert costs are per id (empty: 1 each); the
// relabel cost is relabel_cost between different ids unless a table is given,
// whose row and column of an id are table_rows[id] and table_columns[id].
struct LabelCosts {
  std::vector<int> ids1;
  std::vector<int> ids2;
  std::vector<int> delete_costs;
  std::vector<int> insert_costs;
  int relabel_cost = 1;
  std::vector<int> table_rows;
  std::vector<int> table_columns;
  std::vector<int> table;
};

std::vector<int> per_node(const std::vector<int>& per_id, const std::vector<int>& ids) {
  std::vector<int> costs;
  if (per_id.empty()) return costs;
  costs.reserve(ids.size());
  for (const int id : ids) costs.push_back(per_id[id]);
  return costs;
}

quorb::NodeCosts node_costs(const LabelCosts& costs) {
  quorb::NodeCosts node;
  node.delete1 = per_node(costs.delete_costs, costs.ids1);
  node.insert2 = per_node(costs.insert_costs, costs.ids2);
  if (costs.table.empty()) {
    node.label_ids1 = costs.ids1;
    node.label_ids2 = costs.ids2;
    node.relabel_cost = costs.relabel_cost;
    return node;
  }
  const auto width = static_cast<size_t>(
      std::count_if(costs.table_columns.begin(), costs.table_columns.end(),
                    [](int column) { return column >= 0; }));
  for (const int id : costs.ids1) {
    node.relabel_rows.push_back(costs.table.data() + costs.table_rows[id] * width);
  }
  for (const int id : costs.ids2) node.relabel_columns.push_back(costs.table_columns[id]);
  return node;
}

// The stop request of a call: takes the interpreter lock back for a moment to
// run pending signal handlers, and keeps the exception one of them raised.
class SignalCheck : public quorb::StopRequest {
 public:
  bool stop_requested() override {
    py::gil_scoped_acquire lock;
    if (PyErr_CheckSignals() == 0) return false;
    raised_ = std::make_unique<py::error_already_set>();
    return true;
  }

  [[noreturn]] void raise() { throw py::error_already_set(std::move(*raised_)); }

 private:
  std::unique_ptr<py::error_already_set> raised_;
};

// Runs compute(stop_request) with the interpreter lock released and returns
// its result, or raises what a signal handler raised when it stopped.
template <typename Compute>
auto released(Compute compute) {
  SignalCheck signals;
  std::optional<decltype(compute(&signals))> result;
  {
    py::gil_scoped_release unlocked;
    try {
      result.emplace(compute(&signals));
    } catch (const quorb::Stopped&) {
    }
  }
  if (!result) signals.raise();
  return std::move(*result);
}

quorb::NodeCosts costs_of_call(const Tree& tree1, const Tree& tree2,
                               const std::optional<LabelCosts>& costs) {
  return costs ? node_costs(*costs) : quorb::unit_costs(tree1.labels(), tree2.labels());
}

int distance(const Tree& tree1, const Tree& tree2, int threads,
             const std::optional<LabelCosts>& costs, quorb::Algorithm algorithm) {
  const quorb::NodeCosts node = costs_of_call(tree1, tree2, costs);
  return released([&](quorb::StopRequest* stop) {
    return quorb::compute_distance(tree1.prepared(), tree2.prepared(), node, threads, stop,
                                   algorithm);
  });
}

py::object index_or_none(int index) {
  return index < 0 ? py::none() : py::object(py::int_(index));
}

py::tuple edit_mapping(const Tree& tree1, const Tree& tree2, int threads,
                       const std::optional<LabelCosts>& costs) {
  const quorb::NodeCosts node = costs_of_call(tree1, tree2, costs);
  const quorb::EditMapping mapping = released([&](quorb::StopRequest* stop) {
    return quorb::compute_edit_mapping(tree1.prepared(), tree2.prepared(), node, threads, stop);
  });
  py::list pairs(mapping.pairs.size());
  for (size_t k = 0; k < mapping.pairs.size(); ++k) {
    pairs[k] = py::make_tuple(index_or_none(mapping.pairs[k].first),
                              index_or_none(mapping.pairs[k].second));
  }
  return py::make_tuple(mapping.distance, pairs);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The native core of quorb: prepared trees and their distances.";

  py::class_<Tree>(m, "Tree")
      .def(py::init<std::vector<std::string>, const std::vector<int>&>(), py::arg("labels"),
           py::arg("parents"),
           "Validates a tree in preorder (one root, node 0) and prepares it.")
      .def("__len__", [](const Tree& tree) { return tree.prepared().size(); });

  py::class_<LabelCosts>(m, "LabelCosts")
      .def(py::init<>())
      .def_readwrite("ids1", &LabelCosts::ids1)
      .def_readwrite("ids2", &LabelCosts::ids2)
      .def_readwrite("delete_costs", &LabelCosts::delete_costs)
      .def_readwrite("insert_costs", &LabelCosts::insert_costs)
      .def_readwrite("relabel_cost", &LabelCosts::relabel_cost)
      .def_readwrite("table_rows", &LabelCosts::table_rows)
      .def_readwrite("table_columns", &LabelCosts::table_columns)
      .def_readwrite("table", &LabelCosts::table);

  py::enum_<quorb::Algorithm>(m, "Algorithm")
      .value("auto", quorb::Algorithm::kAuto)
      .value("keyroot", quorb::Algorithm::kKeyroot)
      .value("path", quorb::Algorithm::kPath);

  m.def("distance", &distance, py::arg("tree1"), py::arg("tree2"), py::arg("threads"),
        py::arg("costs") = py::none(), py::arg("algorithm") = quorb::Algorithm::kAuto,
        "The distance between two prepared trees, unit costs unless `costs` is given.");

  m.def(
      "choose_algorithm",
      [](const Tree& tree1, const Tree& tree2) {
        return quorb::choose_algorithm(tree1.prepared(), tree2.prepared());
      },
      py::arg("tree1"), py::arg("tree2"),
      "The algorithm that `distance` runs for these trees with algorithm auto.");

  m.def("edit_mapping", &edit_mapping, py::arg("tree1"), py::arg("tree2"), py::arg("threads"),
        py::arg("costs") = py::none(),
        "As distance, with an optimal mapping: (distance, [(node1 or None, node2 or None)]).");
}
