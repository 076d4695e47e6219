"""The ``workers`` argument every call shares: its check, what ``-1`` means,
its cap, and ``threads``, its former name in :func:`quorb.distance` and
:func:`quorb.edit_mapping`."""

from __future__ import annotations

import functools
import numbers
import os
import warnings
from collections.abc import Callable
from typing import ParamSpec, TypeVar

Parameters = ParamSpec("Parameters")
Result = TypeVar("Result")


def resolve_workers(workers: int) -> int:
    """The thread count a call runs on, by the rule every function and the
    command line share: ``-1`` is every CPU this process may run on, and a
    positive number is capped at that (more threads than CPUs only take
    turns); 0 and other negative numbers are a ValueError, anything but an
    integer (numpy's included, bool not) a TypeError. The engine starts no
    more of them than the work can keep busy (at most one per pair, query
    or table pair; a pair's own threads only for large pairs)."""
    count = checked_workers(workers)
    return _usable_cpus() if count == -1 else min(count, _usable_cpus())


def checked_workers(workers: int) -> int:
    """``workers`` as a plain int once it is a count the rule allows: for
    callers, such as a Dask graph, that hand it on to calls resolved
    elsewhere, where ``-1`` means that machine's CPUs."""
    if isinstance(workers, bool) or not isinstance(workers, numbers.Integral):
        raise TypeError(f"workers must be an int, not {type(workers).__name__}")
    count = int(workers)
    if count < 1 and count != -1:
        raise ValueError(f"workers is {count}: it is a number of threads from 1 up, "
                         "or -1 for every CPU this process may run on")
    return count


def _usable_cpus() -> int:
    """The CPUs this process may run on: its affinity mask where the system
    has one (``os.cpu_count`` counts the machine's, so under ``taskset`` or
    a container's CPU set it would start more threads than can run)."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


def takes_threads_for_workers(function: Callable[Parameters, Result]
                              ) -> Callable[Parameters, Result]:
    """``function`` also taking ``threads=``, the former name of its
    ``workers=``, with a DeprecationWarning; both at once are a TypeError."""

    @functools.wraps(function)
    def call(*args: Parameters.args, **kwargs: Parameters.kwargs) -> Result:
        if "threads" in kwargs:
            if "workers" in kwargs:
                raise TypeError(f"{function.__name__}() takes workers= or threads= (its "
                                "former name), not both")
            warnings.warn(f"{function.__name__}(threads=...) is deprecated and will be "
                          "removed: use workers=...", DeprecationWarning, stacklevel=2)
            kwargs["workers"] = kwargs.pop("threads")
        return function(*args, **kwargs)

    return call
