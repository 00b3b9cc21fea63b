#!/usr/bin/env bash
# tst_slowkeyring.sh COMMAND...: runs a keychain program as the suite does (COMMAND: the
# keyring session and the program), its keyring slow to take its name on the bus: a stand-in
# gnome-keyring-daemon first on PATH answers at once and starts the real one a while later.
# The program passes on its first run, and the caller's home (a folder of this test's, with no
# XDG folders set) is left empty: nothing of the caller's keyring, settings or history is made.
set -euo pipefail
real=$(command -v gnome-keyring-daemon) || { echo "SKIP: no gnome-keyring-daemon"; exit 0; }
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/bin" "$top/caller"

cat >"$top/bin/gnome-keyring-daemon" <<STUB
#!/bin/sh
input=\$(cat)
( sleep 3; printf '%s\n' "\$input" | exec '$real' "\$@" ) </dev/null >/dev/null 2>&1 &
STUB
chmod +x "$top/bin/gnome-keyring-daemon"

status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$top/caller" PATH="$top/bin:$PATH" "$@" || status=$?

failed=0
if [ "$status" != 0 ]; then
  echo "FAIL: the program failed its first run (exit $status)"
  failed=1
fi
made=$(cd "$top/caller" && find . -mindepth 1 | sort)
if [ -n "$made" ]; then
  echo "FAIL: made in the caller's home:"
  echo "$made"
  failed=1
fi
[ "$failed" = 0 ] && echo "PASS: the program ran once its keyring had its name, the caller's home untouched"
exit "$failed"
