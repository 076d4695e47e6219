"""Benchmark steps that run in a child process of their own: the pure-Python
peers, so that a slow one can be stopped and its memory does not stay in the
benchmark's process, and the memory probe, whose peak resident size must not
include anything else. The job goes to the child pickled on its standard
input; the child answers in JSON on its standard output."""

from __future__ import annotations

import json
import pickle
import subprocess
import sys
from pathlib import Path
from typing import Any

HERE = Path(__file__).resolve().parent


def run_child(script: str, job: dict[str, Any], timeout: float) -> dict[str, Any] | None:
    """The answer of bench/`script` to `job`, or None when the child ran for
    longer than `timeout` seconds and was stopped."""
    try:
        done = subprocess.run([sys.executable, str(HERE / script)], input=pickle.dumps(job),
                              capture_output=True, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        raise RuntimeError(f"{script} failed:\n{done.stderr.decode(errors='replace')}")
    return json.loads(done.stdout)


def read_job() -> dict[str, Any]:
    return pickle.load(sys.stdin.buffer)


def answer(result: dict[str, Any]) -> None:
    json.dump(result, sys.stdout)
