# shellcheck shell=bash
# Helpers shared by the CI scripts (sourced, not run, from the source tree's
# root).

fail() {
  echo "error: $*" >&2
  exit 1
}

# The CPython versions of .ci/pythons whose interpreters come from $1 ("host"
# or "debian"), one a line, oldest first.
ci_pythons() {
  awk -v from="$1" '!/^#/ && NF { if ($2 != "host" && $2 != "debian") { bad = 1; exit } if ($2 == from) print $1 }
    END { exit bad }' .ci/pythons || fail ".ci/pythons: each line must be a version and host or debian"
}

# The folder a pass writes to, .ci-work/<pass>: the pass as .ci/run names it
# (TRAJEX_CI_PASS), else $1, the name of a script run on its own.
pass_work() {
  echo "$PWD/.ci-work/${TRAJEX_CI_PASS:-$1}"
}

# The CPython interpreter of version $1 (as 3.12): pyenv's if pyenv has one,
# else python3.12 on the PATH. A missing interpreter fails the run.
python_for() {
  local version=$1 prefix candidate=""
  if command -v pyenv >/dev/null && prefix=$(pyenv prefix "$version" 2>/dev/null); then
    candidate="$prefix/bin/python$version"
  elif command -v "python$version" >/dev/null; then
    candidate=$(command -v "python$version")
  fi
  if [ -z "$candidate" ] || ! "$candidate" -c "import sys; assert sys.version.startswith('$version.')" \
      2>/dev/null; then
    fail "CPython $version not found (neither through pyenv nor as python$version on the PATH)"
  fi
  echo "$candidate"
}

# A new virtual environment in $1 for interpreter $2, replacing any old one,
# and activated.
fresh_venv() {
  rm -rf "$1"
  "$2" -m venv "$1"
  # shellcheck disable=SC1091
  . "$1/bin/activate"
  python -m pip install --quiet --upgrade pip
}

# Builds the module into $1/site (build tree $1/build), passing the remaining
# arguments to pip; for a test run with PYTHONPATH=$1/site from an
# environment that has the test extra.
build_into() {
  local out=$1
  shift
  rm -rf "$out/site"
  pip install . --no-deps --target "$out/site" -C build-dir="$out/build" "$@"
}

# The extension file that `import trajex` loads with the current settings.
module_file() {
  python -c "import trajex; print(trajex.__file__)"
}

# Fails unless `import trajex` loads the module from below directory $1.
expect_module_in() {
  local file
  file=$(module_file)
  case "$file" in
    "$1"/*) echo "testing $file" ;;
    *) fail "trajex was loaded from $file, not from $1" ;;
  esac
}

# Installs those of Debian's packages $@ that are missing (through sudo when
# not root), waiting for another apt run to finish first.
apt_install() {
  local missing=() package
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing Debian's ${missing[*]}"
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  [ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
  "${apt[@]}" install -y "${missing[@]}" || { "${apt[@]}" update && "${apt[@]}" install -y "${missing[@]}"; }
}
