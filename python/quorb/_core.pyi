# Type information for quorb._core, the library's native module.

from collections.abc import Sequence
from typing import ClassVar

class Tree:
    def __init__(self, labels: Sequence[str], parents: Sequence[int]) -> None: ...
    def __len__(self) -> int: ...

class LabelCosts:
    ids1: list[int]
    ids2: list[int]
    delete_costs: list[int]
    insert_costs: list[int]
    relabel_cost: int
    table_rows: list[int]
    table_columns: list[int]
    table: list[int]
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
