# Shared by the install tests: the build and source folders, a temporary
# folder of the test's own, and the verdicts. Exit 77 is a skip for ctest.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vvz-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "skipped: $*"
  exit 77
}
# The options of one program's --help ("vvz render"), one a line, but -h.
options_of() {
  "$build/$1" "${@:2}" --help | grep -oE '^  -[^ ]+' | tr ',' '\n' | sed 's/^ *//' | grep -vx -- -h
}
