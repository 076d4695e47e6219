"""Child process: resident memory before one engine call on a pair and its
peak during the call, in KiB.

The peak is the kernel's high-water mark of this process's memory (VmHWM),
reset to the current size just before the call. ru_maxrss would not do: on
Linux it keeps the parent's peak across the exec that started this process.
"""

import QUORB_CPU

from children import answer, read_job


def status_kib(field: str) -> int:
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise LookupError(field)


def reset_peak() -> None:
    with open("/proc/self/clear_refs", "w", encoding="ascii") as clear_refs:
        clear_refs.write("5")


def main() -> None:
    job = read_job()
    labels1, parents1, labels2, parents2 = job["pair"].arguments()
    reset_peak()
    before = status_kib("VmRSS")
    QUORB_CPU.compute_tree_edit_distance_uniform(labels1, parents1, labels2, parents2,
                                                 job["threads"])
    answer({"before_kib": before, "peak_kib": status_kib("VmHWM")})


if __name__ == "__main__":
    main()
