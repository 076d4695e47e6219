"""The quorb-ted command, run both as the console script and as python -m
quorb: its output and exit status for good input, bad input and bad usage."""

import subprocess
import sys
from pathlib import Path

import pytest

LAUNCHERS = {
    "console script": [str(Path(sys.executable).with_name("quorb-ted"))],
    "python -m quorb": [sys.executable, "-m", "quorb"],
}

# Written into the working directory of every run.
FILES = {
    "tree1.txt": "{a{b}{c}}\n",
    "tree2.txt": "{a{c}}",
    "costs.txt": "0 5\n5 5\n\n5  9\n",
    "two_rows.txt": "0 0\n0 0\n",
    "ragged.txt": "0 0\n0\n0 0\n",
    "word.txt": "0 0\n0 x\n0 0\n",
    "huge.txt": "0 0\n0 2147483648\n0 0\n",
    "malformed.txt": "{a}{b}",
}
LATIN1 = ("latin1.txt", "{caf\u00e9}".encode("latin-1"))


@pytest.fixture(params=LAUNCHERS.values(), ids=LAUNCHERS.keys())
def run(request, tmp_path):
    for name, text in FILES.items():
        (tmp_path / name).write_text(text, encoding="utf-8")
    (tmp_path / LATIN1[0]).write_bytes(LATIN1[1])

    def run(*args):
        return subprocess.run(request.param + list(args), cwd=tmp_path,
                              capture_output=True, text=True, timeout=60)

    return run


SUCCESSES = {
    "trees": (["-t", "{a{b}}", "{a}"], 1),
    "relabel": (["-t", "{a{b}{c}}", "{x{c}}"], 2),
    "threads": (["--threads", "2", "-t", "{a{b}{c}}", "{x{c}}"], 2),
    "escaped labels": (["-t", r"{\{{\}}}", r"{\{{\\}}"], 1),
    "files": (["-f", "tree1.txt", "tree2.txt"], 1),
    "cost matrix": (["--trees", "{a{b}{c}}", "{a{c}}", "--costs", "costs.txt"], 3),
}


@pytest.mark.parametrize("args, distance", SUCCESSES.values(), ids=SUCCESSES.keys())
def test_prints_the_distance(run, args, distance):
    result = run(*args)
    assert (result.returncode, result.stdout, result.stderr) == (0, f"{distance}\n", "")


TREES = ["-f", "tree1.txt", "tree2.txt"]
INPUT_ERRORS = {
    "unclosed tree": (["-t", "{a{b}", "{a}"], "tree 1: unclosed '{' at position 0"),
    "text after the root": (["-f", "tree1.txt", "malformed.txt"],
                            "malformed.txt: text after the root at position 3"),
    "missing file": (["-f", "missing.txt", "tree2.txt"],
                     "cannot read missing.txt: No such file or directory"),
    "directory": (["-f", ".", "tree2.txt"], "cannot read .: Is a directory"),
    "not UTF-8": (["-f", "tree1.txt", "latin1.txt"],
                  "cannot read latin1.txt: not UTF-8 text (byte 4)"),
    "too few rows": ([*TREES, "--costs", "two_rows.txt"],
                     "two_rows.txt: 2 rows, but tree 1 has 3 nodes"),
    "short row": ([*TREES, "--costs", "ragged.txt"],
                  "ragged.txt: line 2 has 1 costs, but tree 2 has 2 nodes"),
    "not a number": ([*TREES, "--costs", "word.txt"],
                     "word.txt: line 2: 'x' is not an integer"),
    "beyond 32 bits": ([*TREES, "--costs", "huge.txt"],
                       "huge.txt: line 2: 2147483648 is outside the 32-bit range"),
    "missing cost file": ([*TREES, "--costs", "none.txt"],
                          "cannot read none.txt: No such file or directory"),
}


@pytest.mark.parametrize("args, message", INPUT_ERRORS.values(), ids=INPUT_ERRORS.keys())
def test_bad_input_exits_2_with_one_line(run, args, message):
    result = run(*args)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"quorb-ted: error: {message}\n"


USAGE_ERRORS = {
    "no trees": ([], "one of the arguments -t/--trees -f/--files is required"),
    "one tree": (["-t", "{a}"], "argument -t/--trees: expected 2 arguments"),
    "both sources": (["-t", "{a}", "{b}", "-f", "x", "y"], "not allowed with argument"),
    "zero threads": (["--threads", "0", "-t", "{a}", "{b}"], "argument --threads: '0'"),
    "word threads": (["--threads", "two", "-t", "{a}", "{b}"], "argument --threads: 'two'"),
}


@pytest.mark.parametrize("args, message", USAGE_ERRORS.values(), ids=USAGE_ERRORS.keys())
def test_bad_usage_exits_2_with_the_usage(run, args, message):
    result = run(*args)
    assert (result.returncode, result.stdout) == (2, "")
    usage, error = result.stderr.split("\nquorb-ted: error: ")
    assert usage.startswith("usage: quorb-ted ")
    assert message in error and error.endswith("\n") and "\n" not in error[:-1]
