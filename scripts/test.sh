#!/usr/bin/env bash
# Runs every test: the engine's C++ tests (plain, under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer) and the Python tests
# against the installed module.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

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

# Builds the engine's tests in build/<name> with the given sanitizers and runs them.
run_engine_tests() {
  local name="$1" sanitize="$2"
  local dir="${PROJECT_ROOT}/build/${name}"
  echo "== engine tests (${name})"
  "${VENV}/bin/cmake" -S "${PROJECT_ROOT}" -B "${dir}" -G Ninja -DCMAKE_MAKE_PROGRAM="${VENV}/bin/ninja" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORB_BUILD_PYTHON_MODULE=OFF -DQUORB_BUILD_TESTS=ON -DQUORB_SANITIZE="${sanitize}" >/dev/null
  "${VENV}/bin/cmake" --build "${dir}" --parallel 2
  "${VENV}/bin/ctest" --test-dir "${dir}" --output-on-failure --parallel 2 --timeout 600
}

# Headless Chromium renders the mapping page in the Python tests.
install_debian_packages libgtest-dev chromium-headless-shell
install_project test

run_engine_tests engine-tests ""
run_engine_tests engine-tests-asan-ubsan "address,undefined"
TSAN_OPTIONS="halt_on_error=1" run_engine_tests engine-tests-tsan "thread"

# Builds the package for another interpreter of pyenv's in a venv of its own
# and checks that both modules load and compute there.
smoke_test_interpreter() {
  local version="$1" prefix
  if ! prefix="$(pyenv prefix "${version}" 2>/dev/null)" || [ ! -x "${prefix}/bin/python${version}" ]; then
    echo "error: CPython ${version} was not found (pyenv install ${version})." >&2
    return 1
  fi
  local venv="${PROJECT_ROOT}/build/venv-${version}"
  echo "== package on CPython ${version}"
  [ -x "${venv}/bin/python" ] || "${prefix}/bin/python${version}" -m venv "${venv}"
  "${venv}/bin/python" -m pip install --quiet --upgrade pip
  "${venv}/bin/python" -m pip install --quiet "${PROJECT_ROOT}"
  "${venv}/bin/python" - <<'PYTHON'
import sys
import QUORB_CPU
import quorb
assert quorb.distance("{a{b}{c}}", "{a{c}}") == 1
assert QUORB_CPU.compute_tree_edit_distance_uniform(["a", "b"], [-1, 0], ["a"], [-1], 1) == 1
print(f"quorb {quorb.__version__} on Python {sys.version.split()[0]}: ok")
PYTHON
}

smoke_test_interpreter 3.11
smoke_test_interpreter 3.13

echo "== Python tests"
cd "${PROJECT_ROOT}"
"${VENV}/bin/python" -m pytest -q tests
