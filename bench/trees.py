"""Trees for the benchmarks: seeded generators of six shapes, the perturbed
copy that forms the second tree of a pair, the real data files, and the cell
count of the engine's keyroot algorithm.

A tree is held in two forms. Generators and edits work on a mutable form:
a label and a child list per node id, the root being id 0. The engine and the
peers get the preorder form: labels and parent indices, parent -1 for node 0.
"""

from __future__ import annotations

import random
from dataclasses import dataclass
from functools import cached_property
from pathlib import Path
from typing import Callable

from quorb import from_bracket

DATA_DIR = Path(__file__).resolve().parents[1] / "data"
ALPHABET = "abcdefgh"

Preorder = tuple[list[str], list[int]]


@dataclass(frozen=True)
class Pair:
    """Two trees in preorder form under a name for the report."""

    name: str
    tree1: Preorder
    tree2: Preorder

    @property
    def sizes(self) -> tuple[int, int]:
        return len(self.tree1[0]), len(self.tree2[0])

    @cached_property
    def cells(self) -> tuple[int, int]:
        """Keyroot cells of the pair straight and with both trees mirrored."""
        return cell_counts(self)

    def arguments(self) -> tuple[list[str], list[int], list[str], list[int]]:
        return (*self.tree1, *self.tree2)


# --- generators: each returns the child lists of n nodes, root 0 -------------

def random_shape(rng: random.Random, n: int) -> list[list[int]]:
    """Every node hangs under a uniformly random earlier node."""
    children: list[list[int]] = [[] for _ in range(n)]
    for node in range(1, n):
        children[rng.randrange(node)].append(node)
    return children


def wide_shape(rng: random.Random, n: int) -> list[list[int]]:
    """A root with n/4 children; half the other nodes hang under a random
    child of the root, the rest one level lower, so the height is 2 or 3."""
    children: list[list[int]] = [[] for _ in range(n)]
    level1 = list(range(1, max(2, n // 4 + 1)))
    children[0] = list(level1)
    rest = range(len(level1) + 1, n)
    level2 = rest[: len(rest) // 2]
    for node in level2:
        children[rng.choice(level1)].append(node)
    for node in rest[len(rest) // 2:]:
        children[rng.choice(level2)].append(node)
    return children


def zigzag_shape(rng: random.Random, n: int) -> list[list[int]]:
    """A spine of n/2 nodes, each with one leaf; the spine goes on through
    the first child on even levels and through the last on odd ones, the
    worst case for the keyroot algorithm straight and mirrored."""
    children: list[list[int]] = [[] for _ in range(n)]
    spine, depth, node = 0, 0, 1
    while node < n:
        leaf, next_spine = node, node + 1
        node += 2
        if next_spine >= n:
            children[spine].append(leaf)
            break
        pair = [next_spine, leaf] if depth % 2 == 0 else [leaf, next_spine]
        children[spine].extend(pair)
        spine, depth = next_spine, depth + 1
    return children


def caterpillar_shape(rng: random.Random, n: int) -> list[list[int]]:
    """A spine of n/3 nodes, each between a leaf on its left and one on its
    right: every spine node is a keyroot whichever way the tree is mirrored."""
    children: list[list[int]] = [[] for _ in range(n)]
    spine, node = 0, 1
    while node + 2 < n:
        left, next_spine, right = node, node + 1, node + 2
        children[spine] = [left, next_spine, right]
        spine, node = next_spine, node + 3
    children[spine] = list(range(node, n))
    return children


def binary_shape(rng: random.Random, n: int) -> list[list[int]]:
    """The complete binary tree of n nodes in heap order."""
    return [[c for c in (2 * k + 1, 2 * k + 2) if c < n] for k in range(n)]


_PARSE_FAN_OUT = (1, 2, 3, 4, 5)
_PARSE_WEIGHTS = (45, 25, 15, 10, 5)


def parse_shape(rng: random.Random, n: int) -> list[list[int]]:
    """Like a parse tree: fan-out 1 to 5, mostly unary, a depth between 12
    and 20. One path is grown to the drawn depth first, then random leaves
    above that depth are expanded until the tree has n nodes."""
    max_depth = rng.randint(12, 20)
    children: list[list[int]] = [[]]
    depth = [0]

    def expand(node: int) -> list[int]:
        fan_out = rng.choices(_PARSE_FAN_OUT, _PARSE_WEIGHTS)[0]
        new = list(range(len(children), len(children) + min(fan_out, n - len(children))))
        children[node] = new
        children.extend([] for _ in new)
        depth.extend(depth[node] + 1 for _ in new)
        return new

    node = 0
    while depth[node] < max_depth and len(children) < n:
        node = rng.choice(expand(node))
    frontier = [v for v in range(len(children)) if not children[v] and depth[v] < max_depth]
    while len(children) < n and frontier:
        index = rng.randrange(len(frontier))
        frontier[index], frontier[-1] = frontier[-1], frontier[index]
        new = expand(frontier.pop())
        frontier.extend(v for v in new if depth[v] < max_depth)
    return children


SHAPES: dict[str, Callable[[random.Random, int], list[list[int]]]] = {
    "random": random_shape,
    "wide": wide_shape,
    "zigzag": zigzag_shape,
    "caterpillar": caterpillar_shape,
    "binary": binary_shape,
    "parse": parse_shape,
}


# --- conversions and edits ----------------------------------------------------

def to_preorder(labels: list[str], children: list[list[int]]) -> Preorder:
    """Preorder labels and parents of the tree rooted at id 0."""
    out_labels: list[str] = []
    out_parents: list[int] = []
    stack = [(0, -1)]
    while stack:
        node, parent = stack.pop()
        index = len(out_labels)
        out_labels.append(labels[node])
        out_parents.append(parent)
        stack.extend((child, index) for child in reversed(children[node]))
    return out_labels, out_parents


def perturb(rng: random.Random, labels: list[str], children: list[list[int]],
            edits: int) -> Preorder:
    """The tree after `edits` random relabels, deletes and inserts, one kind
    drawn uniformly for each edit. A delete moves the node's children into
    its place; an insert takes a run of a node's children under a new node."""
    labels = list(labels)
    children = [list(c) for c in children]
    parent = [-1] * len(children)
    for node, kids in enumerate(children):
        for child in kids:
            parent[child] = node
    alive = list(range(len(children)))
    for _ in range(edits):
        kind = rng.choice(("relabel", "delete", "insert"))
        if kind == "delete" and len(alive) < 2:
            kind = "insert"
        if kind == "relabel":
            node = rng.choice(alive)
            labels[node] = rng.choice([a for a in ALPHABET if a != labels[node]])
        elif kind == "delete":
            _delete(rng, alive, children, parent)
        else:
            _insert(rng, alive, labels, children, parent)
    return to_preorder(labels, children)


def _delete(rng: random.Random, alive: list[int], children: list[list[int]],
            parent: list[int]) -> None:
    # The root stays at alive[0]: swap-removal never moves it.
    index = rng.randrange(1, len(alive))
    node = alive[index]
    alive[index] = alive[-1]
    alive.pop()
    up = parent[node]
    position = children[up].index(node)
    children[up][position:position + 1] = children[node]
    for child in children[node]:
        parent[child] = up
    children[node] = []


def _insert(rng: random.Random, alive: list[int], labels: list[str],
            children: list[list[int]], parent: list[int]) -> None:
    up = rng.choice(alive)
    start, stop = sorted(rng.choices(range(len(children[up]) + 1), k=2))
    node = len(children)
    moved = children[up][start:stop]
    children.append(moved)
    labels.append(rng.choice(ALPHABET))
    parent.append(up)
    for child in moved:
        parent[child] = node
    children[up][start:stop] = [node]
    alive.append(node)


def synthetic_pair(shape: str, n: int) -> Pair:
    """The seeded pair of a shape and size: a tree of n nodes and its copy
    after n/10 random edits."""
    rng = random.Random(f"{shape}-{n}")
    children = SHAPES[shape](rng, n)
    labels = [rng.choice(ALPHABET) for _ in children]
    second = perturb(rng, labels, children, n // 10)
    return Pair(f"{shape}-{n}", to_preorder(labels, children), second)


# --- the cell count -----------------------------------------------------------

def keyroot_size_sums(parents: list[int]) -> tuple[int, int]:
    """Sum of subtree sizes over the keyroots of the tree and of its mirror
    image. Keyroots are the root and every node that is not its parent's last
    child; in the mirror image, every node that is not its parent's first
    child, which in preorder is a node whose parent is not the node before."""
    n = len(parents)
    size = [1] * n
    last_child = [-1] * n
    for node in range(n - 1, 0, -1):
        up = parents[node]
        size[up] += size[node]
        if last_child[up] < 0:
            last_child[up] = node
    straight = size[0] + sum(size[v] for v in range(1, n) if last_child[parents[v]] != v)
    mirrored = size[0] + sum(size[v] for v in range(1, n) if parents[v] != v - 1)
    return straight, mirrored


def cell_counts(pair: Pair) -> tuple[int, int]:
    """Keyroot cells of the pair straight and with both trees mirrored."""
    straight1, mirrored1 = keyroot_size_sums(pair.tree1[1])
    straight2, mirrored2 = keyroot_size_sums(pair.tree2[1])
    return straight1 * straight2, mirrored1 * mirrored2


# --- real data ----------------------------------------------------------------

def ted_cases(path: Path = DATA_DIR / "ted_cases.txt") -> list[tuple[Pair, int]]:
    """The pairs of the test-case file with their expected distances."""
    lines = path.read_text(encoding="utf-8").splitlines()
    cases = []
    for start in range(0, len(lines) - 3, 4):
        title = lines[start].lstrip("# ").split()[0]
        pair = Pair(title, from_bracket(lines[start + 1]), from_bracket(lines[start + 2]))
        cases.append((pair, round(float(lines[start + 3]))))
    return cases


def real_trees(path: Path = DATA_DIR / "real_trees_299.txt") -> list[Preorder]:
    return [from_bracket(line) for line in path.read_text(encoding="utf-8").splitlines() if line]
