"""Child process: times one pure-Python peer on one case and answers with the
run times and the distances."""

import sys

from children import answer, read_job
from peers import PEERS
from timing import measure


def main() -> None:
    job = read_job()
    # apted numbers the nodes by recursion, one level per tree level.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 100_000))
    run = PEERS[job["peer"]](job["pairs"])
    [result] = measure([run], job["repeats"], job["budget"])
    answer({"times": result.times, "distances": result.distances})


if __name__ == "__main__":
    main()
