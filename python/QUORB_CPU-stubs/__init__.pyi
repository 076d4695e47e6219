# Type information for the QUORB_CPU extension module. A top-level module in
# site-packages cannot carry py.typed, so the stub ships as a stub-only
# package that mypy and pyright look up by the name QUORB_CPU-stubs.

from collections.abc import Sequence
from typing import SupportsIndex, SupportsInt, TypeAlias

# The engine compares labels as bytes: text is taken as its UTF-8 encoding.
_Labels: TypeAlias = Sequence[str | bytes | bytearray]
_Int: TypeAlias = SupportsInt | SupportsIndex

def compute_tree_edit_distance(
    labels1: _Labels,
    parents1: Sequence[_Int],
    labels2: _Labels,
    parents2: Sequence[_Int],
    cost_matrix: Sequence[Sequence[_Int]],
    num_threads: _Int,
    /,
) -> int: ...
def compute_tree_edit_distance_uniform(
    labels1: _Labels,
    parents1: Sequence[_Int],
    labels2: _Labels,
    parents2: Sequence[_Int],
    num_threads: _Int,
    /,
) -> int: ...
