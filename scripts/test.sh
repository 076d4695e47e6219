#!/usr/bin/env bash
# Runs the tests.
#
#   bash scripts/test.sh                      every test, as CI runs it: the engine's C++ tests
#                                             (plain, under AddressSanitizer with
#                                             UndefinedBehaviorSanitizer, and under
#                                             ThreadSanitizer), the package built and
#                                             smoke-tested on CPython 3.10, 3.11 and 3.13, and
#                                             the Python tests against the installed package
#   bash scripts/test.sh --python [ARGS...]   reinstall the package into .venv and run the
#                                             Python tests only; ARGS go to pytest
#   bash scripts/test.sh --engine [ARGS...]   build and run the engine's C++ tests only,
#                                             without sanitizers; ARGS go to ctest
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SMOKE_TEST_VERSIONS=(3.10 3.11 3.13)

install_debian_packages() {
  local missing=()
  for package in "$@"; do
    dpkg -s "${package}" >/dev/null 2>&1 || missing+=("${package}")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -q "${missing[@]}" >/dev/null ||
    { "${sudo[@]}" apt-get update -q >/dev/null && "${sudo[@]}" apt-get install -y -q "${missing[@]}" >/dev/null; }
}

# Builds the engine's tests in build/<name> with the given sanitizers and runs
# them; further arguments go to ctest.
run_engine_tests() {
  local name="$1" sanitize="$2"
  shift 2
  local dir="${PROJECT_ROOT}/build/${name}"
  echo "== engine tests (${name})"
  "${VENV}/bin/cmake" -S "${PROJECT_ROOT}" -B "${dir}" -G Ninja -DCMAKE_MAKE_PROGRAM="${VENV}/bin/ninja" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORB_BUILD_PYTHON_MODULE=OFF -DQUORB_BUILD_TESTS=ON -DQUORB_SANITIZE="${sanitize}" >/dev/null
  "${VENV}/bin/cmake" --build "${dir}" --parallel 2
  "${VENV}/bin/ctest" --test-dir "${dir}" --output-on-failure --parallel 2 --timeout 600 "$@"
}

# Builds the package for another interpreter of pyenv's in a fresh venv of its
# own (so that nothing installed before can stand in for what the build
# misses), as a user's `pip install` does, in a temporary build directory,
# and checks that both modules load and compute there.
smoke_test_interpreter() {
  local version="$1" prefix
  if ! prefix="$(pyenv prefix "${version}" 2>/dev/null)" || [ ! -x "${prefix}/bin/python${version}" ]; then
    echo "error: CPython ${version} was not found (pyenv install ${version})." >&2
    return 1
  fi
  local venv="${PROJECT_ROOT}/build/venv-${version}"
  echo "== package on CPython ${version}"
  "${prefix}/bin/python${version}" -m venv --clear "${venv}"
  "${venv}/bin/python" -m pip install --quiet --upgrade pip
  "${venv}/bin/python" -m pip install --quiet "${PROJECT_ROOT}"
  "${venv}/bin/python" - <<'PYTHON'
import sys
import QUORB_CPU
import quorb
assert quorb.distance("{a{b}{c}}", "{a{c}}") == 1
assert QUORB_CPU.compute_tree_edit_distance_uniform(["a", "b"], [-1, 0], ["a"], [-1], 1) == 1
print(f"quorb and QUORB_CPU on Python {sys.version.split()[0]}: ok")
PYTHON
}

# Headless Chromium renders the mapping page in the Python tests; further
# arguments go to pytest.
run_python_tests() {
  install_debian_packages chromium-headless-shell
  install_project test
  echo "== Python tests"
  cd "${PROJECT_ROOT}"
  "${VENV}/bin/python" -m pytest -q "$@"  # no paths: pyproject.toml's testpaths
}

run_everything() {
  install_debian_packages libgtest-dev
  install_project --tools-only test
  run_engine_tests engine-tests ""
  run_engine_tests engine-tests-asan-ubsan "address,undefined"
  TSAN_OPTIONS="halt_on_error=1" run_engine_tests engine-tests-tsan "thread"
  local version
  for version in "${SMOKE_TEST_VERSIONS[@]}"; do
    smoke_test_interpreter "${version}"
  done
  run_python_tests
}

# The comment at the top of this file.
usage() {
  sed -n '2,/^source/{/^source/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
}

case "${1:-}" in
  "")
    run_everything
    ;;
  --python)
    shift
    run_python_tests "$@"
    ;;
  --engine)
    shift
    install_debian_packages libgtest-dev
    install_project --tools-only test
    run_engine_tests engine-tests "" "$@"
    ;;
  -h | --help)
    usage
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
