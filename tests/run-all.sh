#!/usr/bin/env bash
# Runs every test of the debug build: first all that do not record the sound server's output, two
# at a time, then those that do, one at a time with nothing else beside them. A sanitizer build on
# a busy two-core machine can make a sound miss its deadlines now and then, and a recording hears
# every such gap; alone, the sound tests measure the playback and not the machine's load.
set -uo pipefail
ctest --preset debug -LE sound
rest=$?
ctest --preset debug -L sound -j 1
sound=$?
[ "$rest" -eq 0 ] && [ "$sound" -eq 0 ]
