# Sourced by the package checks: the tools a check needs, its scratch folder
# ($tmp, removed at the end) and its failures (fail; the script ends with
# `exit $failed`).

# A missing tool skips the check (status 77, with the reason), or fails it in
# CI (CI=true).
need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/deps.sh --ci installs it)"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
  done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
