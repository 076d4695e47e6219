"""Tree edit distance of two small trees, with unit costs and with custom
relabel costs.

A tree goes to QUORB_CPU as two parallel lists in preorder: one label per node
and the index of each node's parent (-1 for the root)."""

import QUORB_CPU


def to_preorder(tree):
    """Labels and parent indices of a nested (label, [children]) tree."""
    labels, parents = [], []
    stack = [(tree, -1)]
    while stack:
        (label, children), parent = stack.pop()
        parents.append(parent)
        labels.append(label)
        index = len(labels) - 1
        # Reversed, so that the first child is numbered next.
        stack.extend((child, index) for child in reversed(children))
    return labels, parents


# f(d(a, c(b)), e) and f(c(d(a, b)), x)
tree1 = ("f", [("d", [("a", []), ("c", [("b", [])])]), ("e", [])])
tree2 = ("f", [("c", [("d", [("a", []), ("b", [])])]), ("x", [])])

labels1, parents1 = to_preorder(tree1)
labels2, parents2 = to_preorder(tree2)
print("tree 1:", labels1, parents1)
print("tree 2:", labels2, parents2)

unit = QUORB_CPU.compute_tree_edit_distance_uniform(labels1, parents1, labels2, parents2, 1)
print("unit-cost distance:", unit)

# Relabelling between vowels and consonants costs 2, within a group 1, and a
# node into one with the same label nothing.
def relabel_cost(a, b):
    if a == b:
        return 0
    return 1 if (a in "aeiou") == (b in "aeiou") else 2


costs = [[relabel_cost(a, b) for b in labels2] for a in labels1]
custom = QUORB_CPU.compute_tree_edit_distance(labels1, parents1, labels2, parents2, costs, 1)
print("custom-cost distance:", custom)
