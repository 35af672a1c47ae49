# The checks of the shell tests (tests/e2e, tests/package): each prints one
# "ok" or "FAIL" line, and failures counts the FAIL ones for the test's end.
failures=0
check() { # check DESCRIPTION COMMAND...
  local description="$1"
  shift
  if "$@"; then
    echo "  ok   $description"
  else
    echo "  FAIL $description"
    failures=$((failures + 1))
  fi
}
