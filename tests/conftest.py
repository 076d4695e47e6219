"""Hooks shared by the whole suite."""

import sys


def pytest_terminal_summary(terminalreporter):
    """The differential fuzz's counts, for the record of a run."""
    cases = sys.modules.get("support.fuzz_cases")
    if cases is not None and cases.TALLY.ran:
        terminalreporter.write_line(cases.TALLY.summary())
