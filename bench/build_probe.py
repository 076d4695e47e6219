"""Child process of compare_builds.py: loads QUORB_CPU from the file it is
given, so that two builds can be measured in one run, and times a case or
measures the peak memory of one call."""

from __future__ import annotations

import importlib.util
import statistics
import sys
import time
from types import ModuleType

from children import answer, read_job
from memory_probe import reset_peak, status_kib


def load_module(path: str) -> ModuleType:
    spec = importlib.util.spec_from_file_location("QUORB_CPU", path)
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main() -> None:
    job = read_job()
    uniform = load_module(job["module"]).compute_tree_edit_distance_uniform
    arguments = job["pair"].arguments()
    if job["kind"] == "memory":
        reset_peak()
        before = status_kib("VmRSS")
        start = time.perf_counter()
        distance = uniform(*arguments, job["threads"])
        answer({"seconds": time.perf_counter() - start, "distance": distance,
                "call_mib": (status_kib("VmHWM") - before) / 1024})
        return
    seconds = []
    for _ in range(job["repeats"]):
        start = time.perf_counter()
        distance = uniform(*arguments, job["threads"])
        seconds.append(time.perf_counter() - start)
    answer({"seconds": statistics.median(seconds), "distance": distance})


if __name__ == "__main__":
    main()
