// quorb._core.content_distance: one pair's distance under relabel costs by
// content that the engine computes as it reads them (TEDS).

#ifndef QUORB_BINDING_CONTENT_DISTANCE_H_
#define QUORB_BINDING_CONTENT_DISTANCE_H_

#include <pybind11/pybind11.h>

namespace quorb_binding {

void add_content_distance(pybind11::module_& module);

}  // namespace quorb_binding

#endif  // QUORB_BINDING_CONTENT_DISTANCE_H_
