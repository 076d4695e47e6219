"""Loading the module: the cache on re-import, the refusal in a subinterpreter
that checks multi-interpreter support, and the version check under another
CPython."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import QUORB_CPU


def run_python(interpreter, code):
    return subprocess.run([interpreter, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=120)


def test_reimport_after_removal_from_sys_modules_yields_the_cached_module():
    result = run_python(sys.executable, """
        import sys
        import QUORB_CPU as first
        del sys.modules["QUORB_CPU"]
        import QUORB_CPU as second
        assert second is first
        assert second.compute_tree_edit_distance_uniform(["a"], [-1], ["b"], [-1], 1) == 1
    """)
    assert result.returncode == 0, result.stderr


def test_subinterpreter_that_checks_extensions_refuses_the_import():
    result = run_python(sys.executable, """
        import _xxsubinterpreters as interpreters
        interpreter = interpreters.create()
        try:
            interpreters.run_string(interpreter, "import QUORB_CPU")
        except interpreters.RunFailedError as error:
            print(error)
    """)
    assert result.returncode == 0, result.stderr
    assert "ImportError" in result.stdout
    assert "does not support loading in subinterpreters" in result.stdout


def other_cpython(version):
    pyenv = shutil.which("pyenv")
    if pyenv is None:
        return None
    prefix = subprocess.run([pyenv, "prefix", version], capture_output=True, text=True)
    interpreter = os.path.join(prefix.stdout.strip(), "bin", f"python{version}")
    return interpreter if prefix.returncode == 0 and os.path.exists(interpreter) else None


@pytest.mark.parametrize("version", ["3.11", "3.13"])
def test_another_cpython_gets_the_version_mismatch_import_error(version):
    interpreter = other_cpython(version)
    if interpreter is None:
        pytest.skip(f"CPython {version} is not installed through pyenv")
    # Lazy binding lets the init function run its version check before the
    # loader would refuse a symbol that this interpreter lacks.
    result = run_python(interpreter, f"""
        import importlib.util, os, sys
        sys.setdlopenflags(os.RTLD_LAZY)
        spec = importlib.util.spec_from_file_location("QUORB_CPU", {QUORB_CPU.__file__!r})
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as error:
            print(sys.version)
            print(error)
    """)
    assert result.returncode == 0, result.stderr
    version, message = result.stdout.rstrip("\n").split("\n", 1)
    assert message == (
        "Python version mismatch: module was compiled for Python 3.12, but the "
        f"interpreter version is incompatible: {version}.")
