#!/usr/bin/env bash
# The sfxtool man page, from its own --help: help2man makes it of the top level's, and a COMMANDS
# section holds each subcommand's --help as it stands.
#   packaging/sfxtool-man.sh SFXTOOL OUT.1
set -euo pipefail
sfxtool=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo "[COMMANDS]"
  for sub in $("$sfxtool" --help | awk '/^Subcommands:/ {on=1; next} on && NF {print $1}'); do
    echo ".SS \"sfxtool $sub\""
    echo ".nf"
    "$sfxtool" "$sub" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./'
    echo ".fi"
  done
  echo "[SEE ALSO]"
  echo ".BR sondera (1),"
  echo ".BR wavloom (1)"
} >"$include"
help2man --no-info --section=1 --name="list, unpack, pack, check and edit Korvo sound archives" \
  --include="$include" --output="$out" "$sfxtool"
