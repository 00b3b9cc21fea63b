#!/usr/bin/env bash
# scripts/test (and scripts/run beside it) in a copy of the scripts whose package set-up does
# nothing, on a stand-in for cmake that notes how each build folder is configured:
# - run one after the other as a developer does (run, test, run), each folder is configured by one
#   command only, and always the same way, so that neither command makes the other's next build
#   start over (a folder configured with other options rebuilds everything); scripts/run keeps
#   build/, as the README says;
# - the real ctest on a folder of small tests: a test that tripped the loopback guard on its first
#   run fails the run even though its second run passed, named in the summary; a run without a
#   trip passes, its summary as before; where no network namespace can be made, the run says so
#   and goes on under the preloaded guard alone.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failed=0
fail() {
  echo "FAIL: $case: $*"
  failed=1
}

tree="$top/tree"
mkdir -p "$tree/scripts" "$top/bin" "$top/stubs"
cp "$here/scripts/run" "$here/scripts/test" "$tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/setup"
# cmake: a configure ("-S . -B DIR options...") is noted a line, and its folder made with the
# tests of $TESTS (a CTestTestfile.cmake) when that is set; a build does nothing.
cat >"$top/bin/cmake" <<STUB
#!/usr/bin/env bash
[ "\$1" = --build ] && exit 0
echo "\$*" >>'$top/configures'
while [ \$# -gt 0 ]; do
  if [ "\$1" = -B ]; then
    mkdir -p "\$2"
    if [ -n "\${TESTS:-}" ]; then cp "\$TESTS" "\$2/CTestTestfile.cmake"; fi
  fi
  shift
done
STUB
# The run ends at its emulator, which does not start: only its build matters here.
mkdir -p "$tree/build/emulator"
printf '#!/usr/bin/env bash\nexit 1\n' >"$tree/build/emulator/nuvexa-emulator"
# For the folders' case, no tests to run and no namespace to make.
printf '#!/usr/bin/env bash\nexit 0\n' >"$top/stubs/ctest"
printf '#!/usr/bin/env bash\nexit 1\n' >"$top/stubs/unshare"
chmod +x "$top/bin/"* "$top/stubs/"* "$tree/scripts/"* "$tree/build/emulator/nuvexa-emulator"

# Runs scripts/`$1` (run or test) with PATH led by `$2`; its output in $top/$1.output, its exit
# status in $top/$1.status.
run_script() {
  local status=0
  : >"$top/configures"
  env -u NUVEXA_RUN_BUILT -u NUVEXA_RUN_DATA -u NUVEXA_SANITIZE_RUN PATH="$2:$PATH" QT_QPA_PLATFORM=offscreen \
    bash "$tree/scripts/$1" </dev/null >"$top/$1.output" 2>&1 || status=$?
  echo "$status" >"$top/$1.status"
}

# The folders that configure lines name, one a line.
folders() {
  awk '{ for (i = 1; i < NF; ++i) if ($i == "-B") print $(i + 1) }' | LC_ALL=C sort -u
}

case="the build folders"
export CI=true
run_script run "$top/bin:$top/stubs"
run_first=$(cat "$top/configures")
run_script test "$top/bin:$top/stubs"
test_lines=$(cat "$top/configures")
# (No namespace could be made by the stand-in unshare: the run says it goes on without one.)
grep -q "^The tests run under the preloaded loopback guard alone" "$top/test.output" ||
  fail "no line telling that the tests run without a namespace: $(cat "$top/test.output")"
run_script run "$top/bin:$top/stubs"
run_again=$(cat "$top/configures")
unset CI
run_folders=$(folders <<<"$run_first")
test_folders=$(folders <<<"$test_lines")
[ "$run_folders" = build ] || fail "scripts/run configured '$run_folders', not build: $(cat "$top/run.output")"
[ "$(wc -l <<<"$test_folders")" = 2 ] || fail "scripts/test (with CI=true) configured '$test_folders', not two folders"
shared=$(LC_ALL=C comm -12 <(echo "$run_folders") <(echo "$test_folders"))
[ -z "$shared" ] || fail "scripts/run and scripts/test both configure $shared"
[ "$run_first" = "$run_again" ] || fail "scripts/run configured otherwise the second time: '$run_first' then '$run_again'"
for folder in $test_folders; do
  [ "$(awk -v f="$folder" '{ for (i = 1; i < NF; ++i) if ($i == "-B" && $(i + 1) == f) print }' <<<"$test_lines" \
    | wc -l)" = 1 ] || fail "scripts/test configured $folder more than once"
done

# Whether a network namespace can be made here: then the tests run in one, loopback alone.
namespaces=0
if unshare --net true 2>/dev/null; then namespaces=1; fi

# Two tests for the real ctest: one that only names the guard's line in its command, and, with
# `$1` "trip", one that prints the line on its first run only (a marker file tells the runs apart);
# where namespaces can be made, a third that sees loopback alone.
write_tests() {
  local marker="$top/tripped-once"
  rm -f "$marker"
  {
    echo 'add_test(core/tst_quiet "sh" "-c" ": NETWORK GUARD: named, never printed; echo quiet")'
    if [ "$1" = trip ]; then
      echo "add_test(core/tst_tripsonce \"sh\" \"-c\" \"if [ -e $marker ]; then echo second; else touch $marker; echo 'NETWORK GUARD: x called connect for 192.0.2.1 port 443'; fi\")"
    else
      echo 'add_test(core/tst_tripsonce "sh" "-c" "echo never")'
    fi
    if [ "$namespaces" = 1 ]; then
      # shellcheck disable=SC2016 # the test's own shell counts the links
      echo 'add_test(core/tst_onlyloopback "sh" "-c" "test $(ip -o link show | wc -l) = 1")'
    fi
    echo 'set_tests_properties(core/tst_quiet core/tst_tripsonce PROPERTIES FAIL_REGULAR_EXPRESSION "NETWORK GUARD:")'
  } >"$top/CTestTestfile.cmake"
}

case="a guard trip on the first run only"
write_tests trip
TESTS="$top/CTestTestfile.cmake" run_script test "$top/bin"
expected="normal run: FAILED (stopped by the loopback guard: core/tst_tripsonce), 1 passed only on their second run (core/tst_tripsonce)"
[ "$(cat "$top/test.status")" != 0 ] || fail "the run passed: $(cat "$top/test.output")"
grep -qxF "$expected" "$top/test.output" || fail "no summary line '$expected': $(cat "$top/test.output")"

case="a run without a trip"
write_tests none
TESTS="$top/CTestTestfile.cmake" run_script test "$top/bin"
[ "$(cat "$top/test.status")" = 0 ] || fail "the run failed: $(cat "$top/test.output")"
grep -qxF "normal run: passed, 0 passed only on their second run" "$top/test.output" ||
  fail "no passing summary: $(cat "$top/test.output")"
if [ "$namespaces" = 1 ]; then
  grep -q "^The tests run in a network namespace that holds only loopback" "$top/test.output" ||
    fail "no line telling that the tests run in a namespace: $(cat "$top/test.output")"
fi

[ "$failed" = 0 ] && echo "PASS: every case"
exit "$failed"
