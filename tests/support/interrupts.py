"""Ctrl-C in a child process: the check that a long call stops within half a
second and leaves the process able to compute again."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

TESTS_DIR = Path(__file__).resolve().parents[1]


def assert_ctrl_c_stops(script: str, *args: str, delay: float = 1.0) -> None:
    """Runs `script`, which prints "ready" before its long call, "interrupted"
    and its time.monotonic() when the call raises KeyboardInterrupt, then
    "after 1" from a short call; sends SIGINT `delay` seconds after "ready"
    (a fraction of a second catches the call in the phases before its main
    work). The script imports `support` as the tests do."""
    path = os.pathsep.join(filter(None, [str(TESTS_DIR), os.environ.get("PYTHONPATH")]))
    child = subprocess.Popen([sys.executable, "-c", script, *args],
                             env={**os.environ, "PYTHONPATH": path},
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(delay)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    output, errors = child.communicate(timeout=60)
    lines = output.splitlines()
    assert lines[0].startswith("interrupted"), errors
    assert float(lines[0].split()[1]) - sent < 0.5
    assert lines[1] == "after 1"
