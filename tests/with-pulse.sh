#!/usr/bin/env bash
# Runs a command with a PulseAudio server whose default sink is a null sink. A server that is
# already running is used as it is; one started here is stopped afterwards.
set -uo pipefail
started=""
if ! pactl info >/dev/null 2>&1; then
  if command -v pulseaudio >/dev/null 2>&1; then
    args=(--daemonize=yes --exit-idle-time=-1 --disallow-exit -n
          --load=module-native-protocol-unix --load=module-null-sink
          --load=module-always-sink)
    if [ "$(id -u)" -eq 0 ]; then
      # As root the server wants a runtime folder of its own and says so on stderr.
      export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/korvo-pulse-runtime}"
      mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    fi
    pulseaudio "${args[@]}" >/dev/null 2>&1 && started=yes
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  fi
fi
if pactl info >/dev/null 2>&1; then
  pactl set-default-sink null >/dev/null 2>&1 || true
else
  echo "with-pulse: no PulseAudio server; playback tests will report it" >&2
fi
"$@"
rc=$?
[ -n "$started" ] && pulseaudio --kill >/dev/null 2>&1
exit $rc
