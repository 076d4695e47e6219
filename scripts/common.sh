# Shared set-up for the project's scripts: find CPython 3.12 and make the
# project's virtual environment with the module installed.

set -euo pipefail

PROJECT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${PROJECT_ROOT}/.venv"

find_python312() {
  local candidate
  if command -v pyenv >/dev/null 2>&1; then
    local prefix
    if prefix="$(pyenv prefix 3.12 2>/dev/null)" && [ -x "${prefix}/bin/python3.12" ]; then
      echo "${prefix}/bin/python3.12"
      return 0
    fi
  fi
  for candidate in python3.12 "${HOME}"/.pyenv/versions/3.12*/bin/python3.12; do
    if command -v "${candidate}" >/dev/null 2>&1; then
      command -v "${candidate}"
      return 0
    fi
  done
  echo "error: CPython 3.12 was not found. Install it (for example 'pyenv install 3.12')" \
       "or put python3.12 on PATH, then run this script again." >&2
  return 1
}

# Creates .venv on CPython 3.12 if needed and installs the project into it,
# with the dependency groups of pyproject.toml given as arguments (for
# example "test"). With --tools-only first, only the groups: the engine's
# tests need the build tools, not the package.
#
# The project builds in build/{wheel_tag} of this checkout, kept between
# runs, against the build requirements installed in .venv (an isolated
# build would find pybind11 at a new temporary path each time, and CMake
# would recompile everything), so that a reinstall recompiles only what
# changed. pyproject.toml names no build directory: a plain `pip install .`
# builds in a temporary one of its own, so that two at once never share a
# folder.
install_project() {
  local tools_only=false
  if [ "${1:-}" = "--tools-only" ]; then
    tools_only=true
    shift
  fi
  local python
  python="$(find_python312)"
  if [ ! -x "${VENV}/bin/python" ] || ! "${VENV}/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))'; then
    rm -rf "${VENV}"
    "${python}" -m venv "${VENV}"
  fi
  "${VENV}/bin/python" -m pip install --quiet --upgrade pip
  local groups=()
  for group in "$@"; do
    groups+=(--group "${PROJECT_ROOT}/pyproject.toml:${group}")
  done
  local build_requirements
  mapfile -t build_requirements < <("${VENV}/bin/python" -c 'import sys, tomllib
with open(sys.argv[1], "rb") as file:
    print("\n".join(tomllib.load(file)["build-system"]["requires"]))' "${PROJECT_ROOT}/pyproject.toml")
  "${VENV}/bin/python" -m pip install --quiet "${build_requirements[@]}" "${groups[@]}"
  if "${tools_only}"; then
    return 0
  fi
  "${VENV}/bin/python" -m pip install --quiet --no-build-isolation \
    --config-settings="build-dir=${PROJECT_ROOT}/build/{wheel_tag}" "${PROJECT_ROOT}"
}
