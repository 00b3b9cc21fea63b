#!/usr/bin/env bash
# scripts/run and scripts/test, run one after the other as a developer does (run, test, run), in a
# copy of the scripts whose package set-up does nothing, on stand-ins for cmake and ctest that
# note how each build folder is configured: each folder is configured by one command only, and
# always the same way, so that neither command makes the other's next build start over (a folder
# configured with other options rebuilds everything). scripts/run keeps build/, as the README says.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

tree="$top/tree"
mkdir -p "$tree/scripts" "$top/bin"
cp "$here/scripts/run" "$here/scripts/test" "$tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/setup"
# cmake: a configure ("-S . -B DIR options...") is noted a line, and its folder made; a build
# does nothing.
cat >"$top/bin/cmake" <<STUB
#!/usr/bin/env bash
[ "\$1" = --build ] && exit 0
echo "\$*" >>'$top/configures'
while [ \$# -gt 0 ]; do
  if [ "\$1" = -B ]; then mkdir -p "\$2"; fi
  shift
done
STUB
printf '#!/usr/bin/env bash\nexit 0\n' >"$top/bin/ctest"
# No network namespace for the stand-in ctest.
printf '#!/usr/bin/env bash\nexit 1\n' >"$top/bin/unshare"
# The run ends at its emulator, which does not start: only its build matters here.
mkdir -p "$tree/build/emulator"
printf '#!/usr/bin/env bash\nexit 1\n' >"$tree/build/emulator/nuvexa-emulator"
chmod +x "$top/bin/"* "$tree/scripts/"* "$tree/build/emulator/nuvexa-emulator"

# Runs `$1` (run or test) and prints the configures it made, one a line.
configures_of() {
  : >"$top/configures"
  env -u NUVEXA_RUN_BUILT -u NUVEXA_RUN_DATA PATH="$top/bin:$PATH" CI=true QT_QPA_PLATFORM=offscreen \
    bash "$tree/scripts/$1" </dev/null >"$top/$1.output" 2>&1 || true
  cat "$top/configures"
}

# The folders that configure lines name, one a line.
folders() {
  awk '{ for (i = 1; i < NF; ++i) if ($i == "-B") print $(i + 1) }' | LC_ALL=C sort -u
}

run_first=$(configures_of run)
test_lines=$(configures_of test)
run_again=$(configures_of run)

run_folders=$(folders <<<"$run_first")
test_folders=$(folders <<<"$test_lines")
[ "$run_folders" = build ] || fail "scripts/run configured '$run_folders', not build: $(cat "$top/run.output")"
[ "$(wc -l <<<"$test_folders")" = 2 ] || fail "scripts/test (with CI=true) configured '$test_folders', not two folders"
shared=$(LC_ALL=C comm -12 <(echo "$run_folders") <(echo "$test_folders"))
[ -z "$shared" ] || fail "scripts/run and scripts/test both configure $shared"
[ "$run_first" = "$run_again" ] || fail "scripts/run configured otherwise the second time: '$run_first' then '$run_again'"
# Each folder of the test's, configured once, one way.
for folder in $test_folders; do
  [ "$(awk -v f="$folder" '{ for (i = 1; i < NF; ++i) if ($i == "-B" && $(i + 1) == f) print }' <<<"$test_lines" \
    | wc -l)" = 1 ] || fail "scripts/test configured $folder more than once"
done

[ "$failed" = 0 ] && echo "PASS: every case"
exit "$failed"
