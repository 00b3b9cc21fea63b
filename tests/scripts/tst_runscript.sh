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
#   user's own home);
# - its output a pipe nobody reads, full when the client quits: the run ends all the same, its
#   emulator ended by a signal (of which the shell tells on standard error) or not.
# Everything the run started has ended once the script has.
# The test ends only processes still its own: each process it or a stand-in starts notes its id
# and its start time as it starts, and an id is signalled only while that start time is unchanged
# (an id freed by an ended process goes to the next program that starts). Where the test can have
# a pid namespace of its own, it shows that once more there: a process of its own takes the id of
# a stand-in that has ended, and still runs after the test's clean-up.
set -euo pipefail
set -m  # the script in a process group of its own, which takes SIGINT as from a terminal

here=$(cd "$(dirname "$0")/../.." && pwd)
real_sleep=$(command -v sleep)
failed=0
# Only as the first process of a pid namespace of the test's own (see the end of this file).
in_own_namespace=0
if [ "${1:-}" = --in-own-pid-namespace ]; then
  [ "$$" = 1 ] || { echo "FAIL: --in-own-pid-namespace outside a pid namespace of the test's own"; exit 1; }
  in_own_namespace=1
fi
top=$(mktemp -d)

# What the test and its stand-ins know of the processes they start.
cat >"$top/own.sh" <<'LIB'
# start_of PID: the start time of process PID (set at its fork, kept by its exec) in REPLY;
# false once it has gone.
start_of() {
  local line
  local -a f
  REPLY=
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  read -ra f <<<"${line##*) }"
  REPLY=${f[19]}
}
# note_own FILE: this process's id and start time, noted as it starts, at the end of FILE.
note_own() {
  local me=$BASHPID
  start_of "$me" && printf '%s %s\n' "$me" "$REPLY" >>"$1"
}
# still_own PID START: PID still runs as the process that started at START (an ended one not yet
# reaped runs no more; one that took its id later is another).
still_own() {
  local line
  local -a f
  [ -n "$1" ] && [ -n "$2" ] || return 1
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  read -ra f <<<"${line##*) }"
  [ "${f[0]}" != Z ] && [ "${f[19]}" = "$2" ]
}
# end_own SIGNAL PID START: the signal to PID, while it is still that process.
end_own() {
  if still_own "$2" "$3"; then kill -"$1" "$2" 2>/dev/null || true; fi
}
LIB
. "$top/own.sh"

# What a failed case left running, and the holders of ended stand-ins: each only while it is
# still the process that was noted.
finish() {
  local f pid start
  for f in "$top"/*/*.own; do
    [ -e "$f" ] || continue
    while read -r pid start; do end_own KILL "$pid" "$start"; done <"$f"
  done
  rm -rf "$top"
}
# Processes of the test's own that took the ids of ended stand-ins ("id start" each): each must
# outlive the clean-up, after which the test ends it.
bystanders=()
on_exit() {
  local status=$? b pid start
  finish
  for b in ${bystanders[@]+"${bystanders[@]}"}; do
    read -r pid start <<<"$b"
    if still_own "$pid" "$start"; then
      echo "PASS: a process of the test's own that took an ended stand-in's id ($pid) outlived the clean-up"
      end_own KILL "$pid" "$start"
      wait "$pid" 2>/dev/null || true
    else
      echo "FAIL: a process of the test's own that took an ended stand-in's id ($pid) was ended by the clean-up"
      status=1
    fi
  done
  exit "$status"
}
trap on_exit EXIT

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
    printf 'w=%q real_sleep=%q own_lib=%q\n' "$w" "$real_sleep" "$top/own.sh"
    cat <<'STUB'
. "$own_lib"
# spawn NAME TERM-ACTION: the daemon NAME, its process id in $w/NAME.pid (and with its start time
# in $w/NAME.own), its holder's in $w/holders.own.
spawn() {
  (
    note_own "$w/holders.own"
    bash -c '. "$4"; note_own "$2.own"; trap "$1" TERM; echo $$ >"$2.new" && mv "$2.new" "$2.pid"
      while :; do "$3" 1 & wait $!; done' daemon "$2" "$w/$1" "$real_sleep" "$own_lib" </dev/null >/dev/null 2>&1 &
    exec "$real_sleep" 100000
  ) </dev/null >/dev/null 2>&1 &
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
. '$top/own.sh'
note_own '$w/emulator.own'
echo \$\$ >'$w/emulator.pid'
trap 'echo "emulator got TERM" >>$w/trace; exit 0' TERM
echo "listening https://127.0.0.1:9/"
while :; do '$real_sleep' 1 & wait \$!; done
STUB
  # The client: "close" ends the emulator, the bus and the keyring, waits until they have
  # ended, then closes; "stay" runs until it is stopped.
  cat >"$w/build/src/nuvexa" <<STUB
#!/usr/bin/env bash
. '$top/own.sh'
note_own '$w/client.own'
echo \$\$ >'$w/client.pid'
echo "client pointed at \${NUVEXA_API_URL:-}" >>'$w/trace'
if [ "\${1:-}" = close ]; then
  for name in emulator bus keyring; do
    read -r pid start <"$w/\$name.own"
    end_own KILL "\$pid" "\$start"
    while still_own "\$pid" "\$start"; do '$real_sleep' 0.01; done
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

# Runs scripts/run in `$w` with the client's argument `$1`, in the background; its pid in `run`
# (and with its start time in $w/run.own). The run's data folder is `$2`, or `$w/data`; its
# output goes to `$3`, or `$w/output`. SIGINT at its default, as from a terminal: a shell started with it ignored (as a background job of a shell
# without job control is) cannot take it.
start_run() {
  local data=${2:-$w/data} output=${3:-$w/output}
  (
    note_own "$w/run.own"
    exec env --default-signal=INT -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
      PATH="$w/bin:$PATH" QT_QPA_PLATFORM=offscreen \
      NUVEXA_RUN_BUILT="$w/build" NUVEXA_RUN_DATA="$data" \
      bash "$here/scripts/run" "$1"
  ) </dev/null >"$output" 2>&1 &
  run=$!
}

# Every stand-in of the run has ended.
check_all_ended() {
  local name pid start
  for name in client emulator bus keyring; do
    [ -e "$w/$name.own" ] || { fail "the $name never started"; return; }
    read -r pid start <"$w/$name.own"
    if still_own "$pid" "$start"; then fail "the $name ($pid) is still running after the script ended"; fi
  done
}

# The client closes after the others ended: no sleep once it has.
closed_case() {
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
}

# take_id PID START: a process of the test's own takes the id PID of a stand-in that has ended (the
# pid namespace's next id set to the one before it), noted in `bystanders`. Status 2 when the
# namespace's next id cannot be set.
take_id() {
  local target=$1 target_start=$2 pid tries
  for tries in $(seq 1 200); do
    echo "$((target - 1))" 2>/dev/null >/proc/sys/kernel/ns_last_pid || return 2
    "$real_sleep" 100000 </dev/null >/dev/null 2>&1 &
    pid=$!
    start_of "$pid" || true
    # One started in the same tick as the stand-in would look like it: it goes, and the next try
    # comes later.
    if [ "$pid" = "$target" ] && [ "$REPLY" != "$target_start" ]; then
      bystanders+=("$pid $REPLY")
      return 0
    fi
    end_own KILL "$pid" "$REPLY"
    wait "$pid" 2>/dev/null || true
  done
  echo "FAIL: no process of the test's own took the ended id $target"
  exit 1
}

# In a pid namespace of the test's own, where no other process can be reached:
# - an emulator that ends while the client runs: once the run has reaped it, a process of the
#   test's own takes its id, and the run's end (SIGTERM) leaves that process running;
# - the first case once more: a process of the test's own takes the id its emulator had, and the
#   test's clean-up leaves it running (checked at the exit, for both).
if [ "$in_own_namespace" = 1 ]; then
  case="an emulator that ended during the run, its id then another process's"
  w="$top/emulator-ended"
  mkdir -p "$w"
  make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
  : >"$w/closing"
  cat >"$w/build/emulator/nuvexa-emulator" <<STUB
#!/usr/bin/env bash
. '$top/own.sh'
note_own '$w/emulator.own'
echo \$\$ >'$w/emulator.pid'
echo "listening https://127.0.0.1:9/"
while [ ! -e '$w/end-emulator' ]; do '$real_sleep' 0.01; done
STUB
  start_run stay
  if await "client up" "$w"; then
    : >"$w/end-emulator"
    read -r pid start <"$w/emulator.own"
    while start_of "$pid" && [ "$REPLY" = "$start" ]; do "$real_sleep" 0.01; done  # reaped by the run
    if ! take_id "$pid" "$start"; then
      echo "SKIP: an ended stand-in's id taken by a process of the test's own: the namespace's next id cannot be set here"
      exit 0
    fi
    read -r pid start <"$w/run.own"
    end_own TERM "$pid" "$start"
  else
    fail "the client did not start: $(cat "$w/output")"
  fi
  wait "$run" || true
  read -r pid start <<<"${bystanders[0]:-}"
  still_own "$pid" "$start" || fail "the run's end ended a process that had taken its ended emulator's id"
  closed_case
  read -r pid start <"$top/closed/emulator.own"
  take_id "$pid" "$start" || true
  exit "$failed"
fi

closed_case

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
      read -r pid start <"$w/client.own"
      end_own TERM "$pid" "$start"  # the client quits on its own
    else
      read -r pid start <"$w/run.own"
      end_own "$ending" "$pid" "$start"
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
. '$top/own.sh'
note_own '$w/emulator.own'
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

# A run-data folder used before, its emulator's log still saying where that run's emulator
# listened (a port nobody listens on now), put back before each of 50 starts: the client is
# pointed at the address this run's emulator gives, every time, and no start is taken for one
# that failed. On a loaded machine the emulator's process may open its log only after the run
# has first looked at it: where the machine allows it, the test makes that so. It holds a lease
# on the old log (an open for writing waits on it) and lets it go only once the run has read the
# log for the address, or at once where the run itself opens it, or when the run has ended.
case="a run-data folder holding an earlier run's emulator log"
data="$top/used-before"
mkdir -p "$data"
cat >"$top/lease.pl" <<'LEASE'
use strict;
use warnings;
my ($file, $read, $run_own) = @ARGV;
open(my $fh, '<', $file) or die "$file: $!";
my $broken = 0;
$SIG{IO} = sub { $broken = 1 };
# F_SETLEASE with F_RDLCK: an open of the file for writing now waits until the lease goes.
if (!fcntl($fh, 1024, 0)) { print "no lease: $!\n"; exit 0; }
print "held\n";
STDOUT->flush();
# The run's process, known by its id and start time: ended once its id shows another start.
sub start_of {
  open(my $s, '<', "/proc/$_[0]/stat") or return '';
  my $line = <$s> // '';
  $line =~ s/^.*\) //;
  my @f = split ' ', $line;
  return ($f[0] // 'Z') eq 'Z' ? '' : ($f[19] // '');
}
select(undef, undef, undef, 0.005) until -s $run_own;
open(my $o, '<', $run_own) or die "$run_own: $!";
my ($pid, $start) = split ' ', <$o>;
while (start_of($pid) eq $start) {
  if ($broken) {
    last if -e $read;
    open(my $c, '<', "/proc/$pid/task/$pid/children") or last;
    my $children = <$c> // '';
    last if $children !~ /\d/;
  }
  select(undef, undef, undef, 0.005);
}
fcntl($fh, 1024, 2);
LEASE
real_sed=$(command -v sed)
for start in $(seq 1 50); do
  w="$top/used-before-$start"
  mkdir -p "$w"
  make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
  address="https://127.0.0.1:$((40000 + start))/"
  cat >"$w/build/emulator/nuvexa-emulator" <<STUB
#!/usr/bin/env bash
. '$top/own.sh'
note_own '$w/emulator.own'
echo \$\$ >'$w/emulator.pid'
trap 'echo "emulator got TERM" >>$w/trace; exit 0' TERM
echo "listening $address"
while :; do '$real_sleep' 1 & wait \$!; done
STUB
  # The run reads the address from its log with sed: noted once it has.
  cat >"$w/bin/sed" <<STUB
#!/usr/bin/env bash
'$real_sed' "\$@"
status=\$?
for a; do [ "\$a" = '$data/emulator.log' ] && : >'$w/log-read'; done
exit \$status
STUB
  chmod +x "$w/bin/sed"
  echo "listening https://127.0.0.1:1/" >"$data/emulator.log"
  perl "$top/lease.pl" "$data/emulator.log" "$w/log-read" "$w/run.own" >"$w/lease" 2>&1 &
  holder=$!
  until [ -s "$w/lease" ]; do "$real_sleep" 0.01; done
  start_run close "$data"
  wait "$run" || true
  wait "$holder" || true
  if ! grep -qx "client closed" "$w/trace"; then
    fail "start $start: the client did not start: $(cat "$w/output")"
  elif ! grep -qx "client pointed at $address" "$w/trace"; then
    fail "start $start: the client was not pointed at this run's emulator ($address)"
  fi
  check_all_ended
done
grep -qx held "$top/used-before-50/lease" \
  || echo "SKIP: the emulator's log opened after the run first looked at it: $(cat "$top/used-before-50/lease")"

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

# Its output a pipe the test holds open and never reads, filled up while the client runs: once
# the client has quit, the run still ends (the test gives it 10 s, far past what it needs): it
# never blocks on the line telling where the data is kept, nor on the shell's own word that a
# process it stopped was killed (this emulator kills itself at SIGTERM).
case="an output nobody reads"
w="$top/unread"
mkdir -p "$w"
make_stand_ins 'echo "keyring got TERM" >>'"$w"'/trace; exit 0'
cat >"$w/build/emulator/nuvexa-emulator" <<STUB
#!/usr/bin/env bash
. '$top/own.sh'
note_own '$w/emulator.own'
echo \$\$ >'$w/emulator.pid'
trap 'echo "emulator got TERM" >>$w/trace; kill -KILL \$\$' TERM
echo "listening https://127.0.0.1:9/"
while :; do '$real_sleep' 1 & wait \$!; done
STUB
# The client quits once the test has filled the pipe.
cat >"$w/build/src/nuvexa" <<STUB
#!/usr/bin/env bash
. '$top/own.sh'
note_own '$w/client.own'
echo "client up" >>'$w/trace'
while [ -e '$w/hold' ]; do '$real_sleep' 0.01; done
: >'$w/closing'
echo "client closed" >>'$w/trace'
STUB
: >"$w/hold"
mkfifo "$w/out"
exec {unread}<>"$w/out"
start_run close "" "$w/out"
if await "client up" "$w"; then
  # Full: a write of the test's own, on an open of its own that does not wait, is refused.
  perl -e 'use Fcntl; sysopen(my $f, $ARGV[0], O_WRONLY | O_NONBLOCK) or die "$ARGV[0]: $!";
    my $page = "x" x 4096; 1 while defined syswrite($f, $page); 1 while defined syswrite($f, "x");' "$w/out"
  rm -f "$w/hold"
  if await "client closed" "$w"; then
    read -r pid start <"$w/run.own"
    for _ in $(seq 1 200); do
      still_own "$pid" "$start" || break
      "$real_sleep" 0.05
    done
    if still_own "$pid" "$start"; then
      fail "the run still ran 10 s after the client quit"
      end_own KILL "$pid" "$start"
    fi
  else
    fail "the client did not close"
  fi
else
  fail "the client did not start"
fi
wait "$run" || true
exec {unread}<&-
grep -qx "emulator got TERM" "$w/trace" || fail "the emulator was not sent SIGTERM"
check_all_ended

# Once more in a pid namespace of the test's own where the machine gives one (as root, or in a user
# namespace of its own): there no process of the machine's can be reached, and its next id can be set.
pid_namespace=()
if [ "$(id -u)" = 0 ] && unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  pid_namespace=(unshare --pid --fork --mount-proc --kill-child)
elif unshare --user --map-root-user --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  pid_namespace=(unshare --user --map-root-user --pid --fork --mount-proc --kill-child)
fi
if [ "${#pid_namespace[@]}" -gt 0 ]; then
  "${pid_namespace[@]}" bash "$0" --in-own-pid-namespace || failed=1
else
  echo "SKIP: an ended stand-in's id taken by a process of the test's own: no pid namespace of the test's own can be made here"
fi

[ "$failed" = 0 ] && echo "PASS: every case"
exit "$failed"
