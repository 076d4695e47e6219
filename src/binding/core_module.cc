// quorb._core, the library's native module: trees prepared once, costs over
// label ids, and distances and mappings that release the interpreter lock and stop when a
// signal handler raises (Ctrl-C).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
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

// Costs over label ids that the trees of a call share: delete and insert
// costs are per id (empty: 1 each); the relabel cost is relabel_cost between
// different ids unless a table is given, whose row and column of an id are
// table_rows[id] and table_columns[id].
struct LabelTable {
  std::vector<int> delete_costs;
  std::vector<int> insert_costs;
  int relabel_cost = 1;
  std::vector<int> table_rows;
  std::vector<int> table_columns;
  std::vector<int> table;
};

// The costs of one pair: ids1 and ids2 give each node's id.
struct LabelCosts : LabelTable {
  std::vector<int> ids1;
  std::vector<int> ids2;
};

// The costs of a matrix: ids1[t] and ids2[t] give the ids of the nodes of
// the t-th tree of either side.
struct CorpusCosts : LabelTable {
  std::vector<std::vector<int>> ids1;
  std::vector<std::vector<int>> ids2;
};

std::vector<int> per_node(const std::vector<int>& per_id, const std::vector<int>& ids) {
  std::vector<int> costs;
  if (per_id.empty()) return costs;
  costs.reserve(ids.size());
  for (const int id : ids) costs.push_back(per_id[id]);
  return costs;
}

size_t table_width(const LabelTable& costs) {
  return static_cast<size_t>(std::count_if(costs.table_columns.begin(),
                                           costs.table_columns.end(),
                                           [](int column) { return column >= 0; }));
}

std::vector<const int*> table_rows(const LabelTable& costs, const std::vector<int>& ids) {
  const size_t width = table_width(costs);
  std::vector<const int*> rows;
  rows.reserve(ids.size());
  for (const int id : ids) rows.push_back(costs.table.data() + costs.table_rows[id] * width);
  return rows;
}

std::vector<int> table_columns(const LabelTable& costs, const std::vector<int>& ids) {
  return per_node(costs.table_columns, ids);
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
  node.relabel_rows = table_rows(costs, costs.ids1);
  node.relabel_columns = table_columns(costs, costs.ids2);
  return node;
}

// The stop request of a call: takes the interpreter lock back for a moment to
// run pending signal handlers, and keeps the exception one of them raised.
class SignalCheck : public quorb::StopRequest {
 public:
  bool stop_requested() override {
    if (raised_) return true;
    py::gil_scoped_acquire lock;
    if (PyErr_CheckSignals() != 0) keep(py::error_already_set());
    return raised_ != nullptr;
  }

  bool raised() const { return raised_ != nullptr; }
  [[noreturn]] void raise() { throw py::error_already_set(std::move(*raised_)); }

 protected:
  void keep(py::error_already_set error) {
    raised_ = std::make_unique<py::error_already_set>(std::move(error));
  }

 private:
  std::unique_ptr<py::error_already_set> raised_;
};

// A matrix's stop request and progress: a progress callable that raises
// stops the matrix as a signal handler that raises does.
class MatrixHooks : public SignalCheck, public quorb::Progress {
 public:
  explicit MatrixHooks(py::object progress) : progress_(std::move(progress)) {}

  quorb::Progress* progress() { return progress_.is_none() ? nullptr : this; }

  void advanced(int64_t done, int64_t total) override {
    if (raised()) return;
    py::gil_scoped_acquire lock;
    try {
      progress_(done, total);
    } catch (py::error_already_set& error) {
      keep(std::move(error));
    }
  }

 private:
  py::object progress_;
};

// Runs compute(&signals) with the interpreter lock released and returns its
// result, or raises what a signal handler (or a progress callable) raised.
template <typename Compute>
auto released(SignalCheck& signals, Compute compute) {
  std::optional<decltype(compute(&signals))> result;
  {
    py::gil_scoped_release unlocked;
    try {
      result.emplace(compute(&signals));
    } catch (const quorb::Stopped&) {
    }
  }
  if (!result || signals.raised()) signals.raise();
  return std::move(*result);
}

template <typename Compute>
auto released(Compute compute) {
  SignalCheck signals;
  return released(signals, compute);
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


// The trees of one side of a matrix with their costs in that role.
std::vector<quorb::MatrixTree> matrix_side(const std::vector<const Tree*>& trees,
                                           const CorpusCosts& costs,
                                           const std::vector<std::vector<int>>& ids,
                                           bool as_tree1) {
  if (ids.size() != trees.size()) {
    throw std::invalid_argument("the costs have label ids for " + std::to_string(ids.size()) +
                                " trees, not " + std::to_string(trees.size()));
  }
  std::vector<quorb::MatrixTree> side;
  side.reserve(trees.size());
  for (size_t t = 0; t < trees.size(); ++t) {
    quorb::MatrixTree tree;
    tree.tree = &trees[t]->prepared();
    tree.label_ids = ids[t];
    tree.indel = per_node(as_tree1 ? costs.delete_costs : costs.insert_costs, ids[t]);
    if (!costs.table.empty()) {
      if (as_tree1) {
        tree.relabel_rows = table_rows(costs, ids[t]);
      } else {
        tree.relabel_columns = table_columns(costs, ids[t]);
      }
    }
    side.push_back(std::move(tree));
  }
  return side;
}

quorb::MatrixTrees matrix_trees(const std::vector<const Tree*>& rows,
                                const std::vector<const Tree*>& columns,
                                const CorpusCosts& costs) {
  return {matrix_side(rows, costs, costs.ids1, true),
          matrix_side(columns, costs, costs.ids2, false), costs.relabel_cost};
}

bool in_table(const LabelTable& costs, size_t id) {
  return costs.table_rows[id] >= 0 && costs.table_columns[id] >= 0;
}

// The cost of relabelling id a into id b, both in the table.
int table_cost(const LabelTable& costs, size_t width, size_t a, size_t b) {
  return costs.table[costs.table_rows[a] * width + costs.table_columns[b]];
}

// Between the trees of one corpus, distance(a, b) = distance(b, a) when
// deleting a label costs what inserting it does and relabelling a into b
// costs what b into a does.
bool symmetric(const LabelTable& costs) {
  if (costs.delete_costs != costs.insert_costs) return false;
  const size_t width = table_width(costs);
  const size_t ids = costs.table_rows.size();
  for (size_t a = 0; a < ids; ++a) {
    if (!in_table(costs, a)) continue;
    for (size_t b = a + 1; b < ids; ++b) {
      if (in_table(costs, b) && table_cost(costs, width, a, b) != table_cost(costs, width, b, a)) {
        return false;
      }
    }
  }
  return true;
}

// A tree is at distance 0 from itself unless relabelling a label into itself
// costs something.
bool zero_diagonal(const LabelTable& costs) {
  const size_t width = table_width(costs);
  for (size_t id = 0; id < costs.table_rows.size(); ++id) {
    if (in_table(costs, id) && table_cost(costs, width, id, id) != 0) return false;
  }
  return true;
}

// The entries pairwise computes: one triangle when the other mirrors it, and
// the diagonal only when it is not all 0.
std::vector<quorb::MatrixEntry> pairwise_entries(int n, bool one_triangle, bool with_diagonal) {
  std::vector<quorb::MatrixEntry> entries;
  for (int i = 0; i < n; ++i) {
    for (int j = one_triangle ? i : 0; j < n; ++j) {
      if (i != j || with_diagonal) entries.push_back({i, j});
    }
  }
  return entries;
}

py::array_t<int> run_matrix(const quorb::MatrixTrees& trees,
                            std::vector<quorb::MatrixEntry> entries,
                            const quorb::PairPoolOptions& options, py::object progress) {
  py::array_t<int> matrix({trees.rows.size(), trees.columns.size()});
  int* cells = matrix.mutable_data();
  std::fill(cells, cells + matrix.size(), 0);
  MatrixHooks hooks(std::move(progress));
  released(hooks, [&](quorb::StopRequest* stop) {
    quorb::compute_matrix(trees, std::move(entries), options, cells, stop, hooks.progress());
    return true;
  });
  return matrix;
}

quorb::PairPoolOptions pool_options(int workers, int max_distance, bool mirror) {
  quorb::PairPoolOptions options;
  options.workers = std::max(workers, 1);
  options.max_distance = max_distance;
  options.mirror = mirror;
  return options;
}

py::array_t<int> pairwise(const std::vector<const Tree*>& trees, const CorpusCosts& costs,
                          int workers, int max_distance, py::object progress) {
  const bool one_triangle = symmetric(costs);
  return run_matrix(matrix_trees(trees, trees, costs),
                    pairwise_entries(static_cast<int>(trees.size()), one_triangle,
                                     !zero_diagonal(costs)),
                    pool_options(workers, max_distance, one_triangle), std::move(progress));
}

py::array_t<int> cdist(const std::vector<const Tree*>& queries,
                       const std::vector<const Tree*>& choices, const CorpusCosts& costs,
                       int workers, int max_distance, py::object progress) {
  std::vector<quorb::MatrixEntry> entries;
  entries.reserve(queries.size() * choices.size());
  for (int i = 0; i < static_cast<int>(queries.size()); ++i) {
    for (int j = 0; j < static_cast<int>(choices.size()); ++j) entries.push_back({i, j});
  }
  return run_matrix(matrix_trees(queries, choices, costs), std::move(entries),
                    pool_options(workers, max_distance, false), std::move(progress));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The native core of quorb: prepared trees and their distances.";

  py::class_<Tree>(m, "Tree")
      .def(py::init<std::vector<std::string>, const std::vector<int>&>(), py::arg("labels"),
           py::arg("parents"),
           "Validates a tree in preorder (one root, node 0) and prepares it.")
      .def("__len__", [](const Tree& tree) { return tree.prepared().size(); });

  py::class_<LabelTable>(m, "LabelTable")
      .def_readwrite("delete_costs", &LabelTable::delete_costs)
      .def_readwrite("insert_costs", &LabelTable::insert_costs)
      .def_readwrite("relabel_cost", &LabelTable::relabel_cost)
      .def_readwrite("table_rows", &LabelTable::table_rows)
      .def_readwrite("table_columns", &LabelTable::table_columns)
      .def_readwrite("table", &LabelTable::table)
      .def_property_readonly("symmetric", &symmetric,
                             "Whether every two trees of one corpus are as far apart either way.");

  py::class_<LabelCosts, LabelTable>(m, "LabelCosts")
      .def(py::init<>())
      .def_readwrite("ids1", &LabelCosts::ids1)
      .def_readwrite("ids2", &LabelCosts::ids2);

  py::class_<CorpusCosts, LabelTable>(m, "CorpusCosts")
      .def(py::init<>())
      .def_readwrite("ids1", &CorpusCosts::ids1)
      .def_readwrite("ids2", &CorpusCosts::ids2);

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
  m.def("pairwise", &pairwise, py::arg("trees"), py::arg("costs"), py::arg("workers"),
        py::arg("max_distance"), py::arg("progress"),
        "The matrix of distances between every two trees, on `workers` threads.");
  m.def("cdist", &cdist, py::arg("queries"), py::arg("choices"), py::arg("costs"),
        py::arg("workers"), py::arg("max_distance"), py::arg("progress"),
        "The matrix of distances from every query to every choice.");
}
