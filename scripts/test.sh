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

install_debian_packages libgtest-dev
install_project test

run_engine_tests engine-tests ""
run_engine_tests engine-tests-asan-ubsan "address,undefined"
TSAN_OPTIONS="halt_on_error=1" run_engine_tests engine-tests-tsan "thread"

echo "== Python tests"
cd "${PROJECT_ROOT}"
"${VENV}/bin/python" -m pytest -q tests
