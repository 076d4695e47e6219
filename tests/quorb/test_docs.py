"""The examples of every page under docs/: each ```python block runs (the
blocks of a page in order, sharing their names, as a reader would type
them), and each ```console block prints what it shows."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

DOCS = Path(__file__).resolve().parents[2] / "docs"
FENCE = re.compile(r"^```(\w+)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
PROMPT = "$ "


def blocks(page, language):
    """(line number of the block's first line, code) of each block."""
    text = page.read_text(encoding="utf-8")
    return [(text.count("\n", 0, match.start(2)) + 1, match.group(2))
            for match in FENCE.finditer(text) if match.group(1) == language]


def pages_with(language):
    return [pytest.param(page, id=page.name)
            for page in sorted(DOCS.glob("*.md")) if blocks(page, language)]


@pytest.mark.parametrize("page", pages_with("python"))
def test_python_examples_run(page, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    names = {"__name__": "__main__"}
    for line, code in blocks(page, "python"):
        # Padded so that a traceback gives the line of the page.
        exec(compile("\n" * (line - 1) + code, str(page), "exec"), names)


def commands(block):
    """(command, what it prints) for each "$ " line of a console block."""
    sessions = []
    for text in block.splitlines(keepends=True):
        if text.startswith(PROMPT):
            sessions.append([text[len(PROMPT):], ""])
        else:
            sessions[-1][1] += text
    return [tuple(session) for session in sessions]


@pytest.mark.parametrize("page", pages_with("console"))
def test_console_examples_print_what_they_show(page, tmp_path):
    # The commands of this environment come first: quorb-ted and python.
    path = os.pathsep.join([str(Path(sys.executable).parent), os.environ["PATH"]])
    for line, block in blocks(page, "console"):
        for command, shown in commands(block):
            result = subprocess.run(["bash", "-c", command], cwd=tmp_path,
                                    env={**os.environ, "PATH": path}, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, timeout=120)
            assert result.stdout == shown, f"{page.name}, block at line {line}: {command}"
