#!/usr/bin/env bash
# scripts/run on stand-ins for all it starts: the client and the emulator (as a build folder
# given in NUVEXA_RUN_BUILT), the private session bus and the keyring (first on PATH). The bus and
# the keyring are left unreaped by their parent once they end, as under a first process that
# does not reap (a container's). What the script did is read from a trace the stand-ins and a
# `sleep` of the test's own leave:
# - the client closes after the others have ended: the cleanup waits on none of them (no sleep);
# - a keyring that ignores SIGTERM, however the run ends: it is sent SIGTERM, then killed;
# - a keyring slow to take its name on the bus: the client starts once it has, on a bus that
#   starts nothing on demand (no service file of the system's, whose daemon would run in the
#   user's own home).
# Everything the run started has ended once the script has.
set -euo pipefail
set -m  # the script in a process group of its own, which takes SIGINT as from a terminal

here=$(cd "$(dirname "$0")/../.." && pwd)
real_sleep=$(command -v sleep)
top=$(mktemp -d)
failed=0

finish() {
  # The holders of ended stand-ins, and what a failed case left running.
  local f pid
  for f in "$top"/*/holders "$top"/*/*.pid; do
    [ -e "$f" ] || continue
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$f"
  done
  rm -rf "$top"
}
trap finish EXIT

# Whether a process runs (a zombie does not).
alive() {
  local line st
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  read -r st _ <<<"${line##*) }"
  [ "$st" != Z ]
}

# Waits (a minute at most) until `$1` is in the trace of `$2`.
await() {
  local i
  for i in $(seq 1 1200); do
    grep -qx "$1" "$2/trace" 2>/dev/null && return 0
    "$real_sleep" 0.05
  done
  return 1
}

fail() {
  echo "FAIL: $case: $*"
  echo "--- trace:"
  cat "$w/trace" 2>/dev/null || true
  failed=1
}

# The stand-ins of one case in `$w`; `$1`: what the keyring does with SIGTERM.
make_stand_ins() {
  local keyring_term=$1
  mkdir -p "$w/bin" "$w/build/emulator" "$w/build/src" "$w/data"
  : >"$w/trace"
  # Every sleep the script calls is noted; once the run is closing they return at once.
  cat >"$w/bin/sleep" <<STUB
#!/usr/bin/env bash
echo "sleep \$*" >>'$w/trace'
[ -e '$w/closing' ] && exit 0
exec '$real_sleep' "\$@"
STUB
  # A daemon under a parent that never reaps it: once it ends it stays a zombie.
  {
    printf 'w=%q real_sleep=%q\n' "$w" "$real_sleep"
    cat <<'STUB'
# spawn NAME TERM-ACTION: the daemon NAME, its process id in $w/NAME.pid.
spawn() {
  (
    bash -c 'trap "$1" TERM; echo $$ >"$2.new" && mv "$2.new" "$2.pid"
      while :; do "$3" 1 & wait $!; done' daemon "$2" "$w/$1" "$real_sleep" </dev/null >/dev/null 2>&1 &
    exec "$real_sleep" 100000
  ) </dev/null >/dev/null 2>&1 &
  echo $! >>"$w/holders"
  while [ ! -e "$w/$1.pid" ]; do "$real_sleep" 0.01; done
}
STUB
  } >"$w/spawn"
  cat >"$w/bin/dbus-daemon" <<STUB
#!/usr/bin/env bash
printf '%s\n' "\$@" >'$w/bus.args'
. '$w/spawn'
spawn bus 'echo "bus got TERM" >>$w/trace; exit 0'
echo "unix:path=$w/bus"
cat '$w/bus.pid'
STUB
  cat >"$w/bin/gnome-keyring-daemon" <<STUB
#!/usr/bin/env bash
. '$w/spawn'
spawn keyring '$keyring_term'
STUB
  cat >"$w/bin/dbus-send" <<STUB
#!/usr/bin/env bash
case "\$*" in
*GetConnectionUnixProcessID*) echo "   uint32 \$(cat '$w/keyring.pid')" ;;
*) exit 1 ;;
esac
STUB
  cat >"$w/build/emulator/nuvexa-emulator" <<STUB
#!/usr/bin/env bash
echo \$\$ >'$w/emulator.pid'
trap 'echo "emulator got TERM" >>$w/trace; exit 0' TERM
echo "listening https://127.0.0.1:9/"
while :; do '$real_sleep' 1 & wait \$!; done
STUB
  # The client: "close" ends the emulator, the bus and the keyring, waits until they have
  # ended, then closes; "stay" runs until it is stopped.
  cat >"$w/build/src/nuvexa" <<STUB
#!/usr/bin/env bash
echo \$\$ >'$w/client.pid'
if [ "\${1:-}" = close ]; then
  for name in emulator bus keyring; do
    pid=\$(cat "$w/\$name.pid")
    kill -KILL "\$pid"
    while [ -e "/proc/\$pid/stat" ] && [ "\$(cut -d ' ' -f 3 <"/proc/\$pid/stat")" != Z ]; do '$real_sleep' 0.01; done
  done
  : >'$w/closing'
  echo "client closed" >>'$w/trace'
  exit 0
fi
echo "client up" >>'$w/trace'
exec '$real_sleep' 100000
STUB
  chmod +x "$w/bin/"* "$w/build/emulator/nuvexa-emulator" "$w/build/src/nuvexa"
}

# Runs scripts/run in `$w` with the client's argument `$1`, in the background; its pid in `run`.
start_run() {
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    PATH="$w/bin:$PATH" QT_QPA_PLATFORM=offscreen \
    NUVEXA_RUN_BUILT="$w/build" NUVEXA_RUN_DATA="$w/data" \
    bash "$here/scripts/run" "$1" </dev/null >"$w/output" 2>&1 &
  run=$!
}

# Every stand-in of the run has ended.
check_all_ended() {
  local name pid
  for name in client emulator bus keyring; do
    [ -e "$w/$name.pid" ] || { fail "the $name never started"; return; }
    pid=$(cat "$w/$name.pid")
    if alive "$pid"; then fail "the $name ($pid) is still running after the script ended"; fi
  done
}

# The client closes after the others ended: no sleep once it has.
case="the client closed after the others ended"
w="$top/closed"
mkdir -p "$w"
make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
start_run close
wait "$run" || true
if ! grep -qx "client closed" "$w/trace"; then
  fail "the client did not close: $(cat "$w/output")"
elif awk '/^client closed$/ { closed = 1 } closed && /^sleep/ { slept = 1 } END { exit !slept }' "$w/trace"; then
  fail "the cleanup waited on processes that had ended"
fi
check_all_ended

# A keyring that ignores SIGTERM, whichever way the run ends.
for ending in client INT HUP TERM; do
  case="a keyring that ignores SIGTERM, the run ended by $ending"
  [ "$ending" = client ] && case="a keyring that ignores SIGTERM, the client quitting"
  w="$top/$ending"
  mkdir -p "$w"
  make_stand_ins 'echo "keyring ignored TERM" >>'"$w"'/trace'
  start_run stay
  if await "client up" "$w"; then
    : >"$w/closing"
    if [ "$ending" = client ]; then
      kill -TERM "$(cat "$w/client.pid")"  # the client quits on its own
    else
      kill -"$ending" "$run"
    fi
  else
    fail "the client did not start: $(cat "$w/output")"
  fi
  wait "$run" || true
  grep -qx "keyring ignored TERM" "$w/trace" || fail "the keyring was not sent SIGTERM"
  check_all_ended
done

# An emulator slow to start: the run waits for it as long as it lives, however many of its short
# waits that takes (the sleeps are counted, and return at once here), and goes on once it listens.
case="an emulator slow to start"
w="$top/slow"
mkdir -p "$w"
make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
: >"$w/closing"
cat >"$w/build/emulator/nuvexa-emulator" <<STUB
#!/usr/bin/env bash
echo \$\$ >'$w/emulator.pid'
trap 'echo "emulator got TERM" >>$w/trace; exit 0' TERM
while [ "\$(grep -c '^sleep' '$w/trace')" -lt 300 ]; do '$real_sleep' 0.01; done
echo "listening https://127.0.0.1:9/"
while :; do '$real_sleep' 1 & wait \$!; done
STUB
start_run close
wait "$run" || true
grep -qx "client closed" "$w/trace" || fail "the client did not start: $(cat "$w/output")"
check_all_ended

# An emulator that ends before it listens ends the run at once, with what it said.
case="an emulator that ends at its start"
w="$top/ended"
mkdir -p "$w"
make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
: >"$w/closing"
printf '#!/usr/bin/env bash\necho "no seed file"\nexit 1\n' >"$w/build/emulator/nuvexa-emulator"
start_run close
if wait "$run"; then fail "the run went on"; fi
grep -q "no seed file" "$w/output" || fail "the emulator's words were not shown: $(cat "$w/output")"
[ "$(grep -c '^sleep' "$w/trace")" -lt 100 ] || fail "the run waited on for an emulator that had ended"
grep -qx "client up\|client closed" "$w/trace" && fail "the client started"

# A keyring slow to take its name: the bus answers for it only at the 100th question (well past
# what a quick machine needs), and the client starts after that, never before. The bus the run
# started has nothing it could start on demand.
case="a keyring slow to take its name"
w="$top/slowname"
mkdir -p "$w"
make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
: >"$w/closing"
cat >"$w/bin/dbus-send" <<STUB
#!/usr/bin/env bash
case "\$*" in
*GetConnectionUnixProcessID*)
  echo x >>'$w/asked'
  [ "\$(wc -l <'$w/asked')" -ge 100 ] || exit 1
  grep -qx "keyring has its name" '$w/trace' || echo "keyring has its name" >>'$w/trace'
  echo "   uint32 \$(cat '$w/keyring.pid')" ;;
*) exit 1 ;;
esac
STUB
chmod +x "$w/bin/dbus-send"
start_run close
wait "$run" || true
if ! grep -qx "client closed" "$w/trace"; then
  fail "the client did not start: $(cat "$w/output")"
elif ! awk '/^keyring has its name$/ { named = 1 } /^client closed$/ { exit !named }' "$w/trace"; then
  fail "the client started before the keyring had its name"
fi
check_all_ended
config=$(sed -n 's/^--config-file=//p' "$w/bus.args" 2>/dev/null)
if [ -z "$config" ] || [ ! -f "$config" ]; then
  fail "the bus was not given a configuration of the run's own: $(tr '\n' ' ' <"$w/bus.args" 2>/dev/null)"
elif command -v dbus-run-session >/dev/null && command -v dbus-send >/dev/null; then
  names=$(dbus-run-session --config-file="$config" -- dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListActivatableNames 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p')
  [ "$names" = org.freedesktop.DBus ] || fail "the run's bus can start: $(echo $names)"
fi

[ "$failed" = 0 ] && echo "PASS: every case"
exit "$failed"
