# Type information for quorb._core, the library's native module.

from collections.abc import Callable, Sequence
from typing import ClassVar

import numpy as np
import numpy.typing as npt

class Tree:
    def __init__(self, labels: Sequence[str], parents: Sequence[int]) -> None: ...
    def __len__(self) -> int: ...

class LabelTable:
    delete_costs: list[int]
    insert_costs: list[int]
    relabel_cost: int
    table_rows: list[int]
    table_columns: list[int]
    table: list[int]
    @property
    def symmetric(self) -> bool: ...

class LabelCosts(LabelTable):
    ids1: list[int]
    ids2: list[int]
    def __init__(self) -> None: ...

class CorpusCosts(LabelTable):
    ids1: list[list[int]]
    ids2: list[list[int]]
    def __init__(self) -> None: ...

class Algorithm:
    auto: ClassVar[Algorithm]
    keyroot: ClassVar[Algorithm]
    path: ClassVar[Algorithm]
    @property
    def name(self) -> str: ...

def distance(tree1: Tree, tree2: Tree, threads: int, costs: LabelCosts | None = None,
             algorithm: Algorithm = ...) -> int: ...
def choose_algorithm(tree1: Tree, tree2: Tree) -> Algorithm: ...
def edit_mapping(tree1: Tree, tree2: Tree, threads: int, costs: LabelCosts | None = None
                 ) -> tuple[int, list[tuple[int | None, int | None]]]: ...
def pairwise(trees: Sequence[Tree], costs: CorpusCosts, workers: int, max_distance: int,
             progress: Callable[[int, int], object] | None) -> npt.NDArray[np.int32]: ...
def cdist(queries: Sequence[Tree], choices: Sequence[Tree], costs: CorpusCosts, workers: int,
          max_distance: int,
          progress: Callable[[int, int], object] | None) -> npt.NDArray[np.int32]: ...
