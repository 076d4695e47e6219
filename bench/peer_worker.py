"""Child process: times one pure-Python peer on one case and answers with the
run times and the distances, or that a run passed the time limit."""

import signal
import sys
from typing import Callable, Sequence

from children import answer, read_job
from peers import PEERS
from timing import measure


def _stop(signum: int, frame: object) -> None:
    raise TimeoutError


def limited(run: Callable[[], Sequence[int]], seconds: float) -> Callable[[], Sequence[int]]:
    """`run`, raising TimeoutError once it has taken `seconds`."""
    def run_limited() -> Sequence[int]:
        signal.setitimer(signal.ITIMER_REAL, seconds)
        try:
            return run()
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)

    return run_limited


def main() -> None:
    job = read_job()
    # apted numbers the nodes by recursion, one level per tree level.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 100_000))
    signal.signal(signal.SIGALRM, _stop)
    run = limited(PEERS[job["peer"]](job["pairs"]), job["limit"])
    try:
        [result] = measure([run], job["repeats"], job["budget"])
    except TimeoutError:
        answer({"timed_out": True})
        return
    answer({"timed_out": False, "times": result.times, "distances": result.distances})


if __name__ == "__main__":
    main()
