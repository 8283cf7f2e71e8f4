#!/usr/bin/env bash
# Runs a command with a PulseAudio server whose default sink is a null sink named "null".
# A server the caller already reaches is used as it is. Otherwise one is started in a runtime
# folder of this run's own (so runs side by side never share, or stop, each other's server) and
# stopped afterwards.
set -uo pipefail
runtime=""
if ! pactl info >/dev/null 2>&1 && command -v pulseaudio >/dev/null 2>&1; then
  runtime=$(mktemp -d /tmp/korvo-pulse-XXXXXX)
  export XDG_RUNTIME_DIR=$runtime
  unset PULSE_SERVER
  # -n: no default script, only the modules named here; as root the server still runs per user.
  # norewinds: the null sink renders 50 ms blocks instead of 2 s ones, so a sound ends about
  # when it would on a sound card instead of up to two seconds late.
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
    --load=module-native-protocol-unix --load="module-null-sink sink_name=null norewinds=1" \
    --load=module-always-sink >/dev/null 2>&1
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
fi
if pactl info >/dev/null 2>&1; then
  pactl set-default-sink null >/dev/null 2>&1 || true
else
  echo "with-pulse: no PulseAudio server; the sound tests will say so" >&2
fi
"$@"
rc=$?
if [ -n "$runtime" ]; then
  pulseaudio --kill >/dev/null 2>&1
  rm -rf "$runtime"
fi
exit $rc
