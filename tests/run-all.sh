#!/usr/bin/env bash
# Runs every test of a build: first all that do not record the sound server's output, two at a
# time, then those that do, one at a time with nothing else beside them. A sanitizer build on a
# busy two-core machine, or wine's sound driver on one, can make a sound miss its deadlines now and
# then, and a recording hears every such gap; alone, the sound tests measure the playback and not
# the machine's load.
#   tests/run-all.sh [PRESET [CTEST_ARGUMENTS...]]   the test preset (default debug) and more
#                                                    arguments for both ctest runs
set -uo pipefail
preset="${1:-debug}"
shift || true
ctest --preset "$preset" -LE sound "$@"
rest=$?
ctest --preset "$preset" -L sound -j 1 "$@"
sound=$?
[ "$rest" -eq 0 ] && [ "$sound" -eq 0 ]
