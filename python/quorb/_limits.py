"""The range of the engine's integers: node indices, costs, distances, cut-offs
and thread counts all cross into C++ as 32-bit ints."""

from __future__ import annotations

import math
import numbers
import reprlib
from typing import Literal, overload

INT32 = range(-(2**31), 2**31)


# What the engine takes for "no max_distance".
NO_BOUND = -1

_INTEGER = "an integer (int, NumPy integer)"


def checked_integer(what: str, value: object) -> int:
    """``value`` as an ``int``: any ``numbers.Integral`` but a ``bool``, so
    that NumPy's integers count as Python's do; TypeError naming ``what``
    for anything else."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be {_INTEGER}, not {type(value).__name__} "
                        f"{reprlib.repr(value)}")
    return int(value)


@overload
def native_bound(max_distance: object, *, reals: Literal[False] = False) -> int: ...
@overload
def native_bound(max_distance: object, *, reals: bool) -> int | float: ...
def native_bound(max_distance: object, *, reals: bool = False) -> int | float:
    """A call's ``max_distance`` as the engine takes it: NO_BOUND for None,
    an ``int`` for any integer from 0 to 2147483646 (the engine answers
    ``max_distance + 1`` above it) and, where ``reals`` (a matrix, whose
    entries may be floats), a ``float`` for any other finite real number >=
    0. Every call checks its ``max_distance`` here, so that one rule and
    one message serve them all."""
    if max_distance is None:
        return NO_BOUND
    if isinstance(max_distance, bool) or not isinstance(
            max_distance, numbers.Real if reals else numbers.Integral):
        reals_too = ", a finite real number (float, NumPy float) >= 0" if reals else ""
        raise TypeError(f"max_distance must be {_INTEGER} from 0 to {INT32[-1] - 1}"
                        f"{reals_too} or None, not {type(max_distance).__name__}")
    if isinstance(max_distance, numbers.Integral):
        bound = int(max_distance)
        if not 0 <= bound < INT32[-1]:
            raise ValueError(f"max_distance is {bound}: it is from 0 to {INT32[-1] - 1}")
        return bound
    cut = float(max_distance)
    if not 0 <= cut < math.inf:
        raise ValueError(f"max_distance is {max_distance}: it is a finite number >= 0")
    return cut
