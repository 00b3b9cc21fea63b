#!/bin/sh
# keyringsession.sh PROGRAM [ARGS...]: runs PROGRAM in a temporary HOME on a private session bus
# with an unlocked gnome-keyring of its own, once that keyring has taken its name on the bus.
# The bus starts nothing on demand (scripts/privatebus.conf): a program that asked for the
# Secret Service before its keyring had the name would get a daemon started by the system's
# service file, in the caller's home, and its keyring.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" != --on-the-bus ]; then
  h=$(mktemp -d)
  export HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_DATA_HOME="$h/data" XDG_CACHE_HOME="$h/cache" \
    XDG_RUNTIME_DIR="$h"
  status=0
  dbus-run-session --config-file="$here/scripts/privatebus.conf" -- sh "$0" --on-the-bus "$@" || status=$?
  rm -rf "$h" 2>/dev/null || true
  exit "$status"
fi
shift

echo pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The keyring's start can return before the daemon has taken its name.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 600 ]; then
    echo "the keyring did not take its name on the private session bus" >&2
    exit 1
  fi
  sleep 0.1
done
exec "$@"
