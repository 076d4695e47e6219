// The QUORB_CPU extension module: the two entry functions, called with
// positional arguments only, with the interpreter lock released while the
// engine runs.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "quorb/tree_edit_distance.h"

namespace py = pybind11;

PYBIND11_MODULE(QUORB_CPU, m) {
  m.def("compute_tree_edit_distance", &compute_tree_edit_distance,
        py::call_guard<py::gil_scoped_release>());
  m.def("compute_tree_edit_distance_uniform",
        &compute_tree_edit_distance_uniform,
        py::call_guard<py::gil_scoped_release>());
}
