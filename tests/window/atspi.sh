# Sourced by the scripts that drive the program over the accessibility bus
# (AT-SPI): what they do when a tool is missing, and the Python that has
# pyatspi.

# Skipped (77) with the reason, except in CI (CI=true), where scripts/deps.sh
# --ci installs every tool and a missing one fails.
skip() {
  echo "$1"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

# Sets $py to the Python that imports pyatspi: Debian's, for the system's
# Python.
find_pyatspi() {
  py=
  for p in /usr/bin/python3 python3; do
    "$p" -c 'import pyatspi' 2>/dev/null && { py=$p; return; }
  done
  skip "python3-pyatspi is not installed (scripts/deps.sh --ci installs it)"
}
