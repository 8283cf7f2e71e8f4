#!/usr/bin/env bash
# The Windows setup program, as a user meets it, under wine (make windows-package first):
# installed silently, its files, Start Menu entries and the
# .sfx association checked, an archive opened through the association and Wavloom started under
# Xvfb (a screenshot of each in build/windows/shots), then uninstalled, with nothing left behind.
#   tools/test-windows-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh windows
tools/install-deps.sh package # Xvfb, xdotool, ImageMagick
setup="$(ls build/windows/korvo-sound-tools-*-setup.exe | tail -1)"
export WINEPREFIX="$PWD/build/wine-package" WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
shots="$PWD/build/windows/shots"
rm -rf "$WINEPREFIX" "$shots"
mkdir -p "$WINEPREFIX" "$shots"

display=:77
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
stop() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap stop EXIT
export DISPLAY="$display"
wineboot -i </dev/null >/dev/null 2>&1
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Installed silently, where a user's programs go.
wine "$setup" /S </dev/null >/dev/null 2>&1
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/Korvo Sound Tools"
for f in bin/sondera.exe bin/wavloom.exe bin/sfxtool.exe bin/Qt6Core.dll bin/Qt6Widgets.dll \
  bin/SDL2.dll bin/platforms/qwindows.dll README.md Uninstall.exe; do
  [ -f "$dir/$f" ] || fail "the setup program did not install $f"
done
echo "installed: $(find "$dir" -type f | wc -l) files in C:\\Program Files\\Korvo Sound Tools"
menu="$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name '*.lnk' | grep 'Korvo Sound Tools' || true)"
for name in Sondera Wavloom; do
  grep -q "/$name.lnk" <<<"$menu" || fail "no Start Menu entry for $name"
done
echo "start menu: $(grep -c . <<<"$menu") entries"
wine reg query 'HKLM\Software\Classes\.sfx' 2>/dev/null | tr -d '\r' | grep -q 'Korvo.SoundArchive' ||
  fail ".sfx is not associated with Sondera"
command="$(wine reg query 'HKLM\Software\Classes\Korvo.SoundArchive\shell\open\command' 2>/dev/null | tr -d '\r')"
grep -q 'sondera.exe" "%1"' <<<"$command" || fail "the open command is not Sondera's: $command"
echo "association: .sfx -> Korvo.SoundArchive, opened by sondera.exe"

# sfxtool from the installed folder: a demo archive of six tones made with Python's wave module,
# then a mod pack made, applied and taken back, each byte for byte.
work="$WINEPREFIX/drive_c/users/Public/demo"
mkdir -p "$work/waves" "$work/new"
python3 - "$work" <<'EOF'
import math, struct, sys, wave
def tone(path, hz, seconds=0.5):
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * n / 22050)))
                               for n in range(int(22050 * seconds))))
for i in range(6):
    tone(f"{sys.argv[1]}/waves/{i:04d}.wav", 220 + 110 * i)
tone(f"{sys.argv[1]}/new/bell.wav", 1320, 1.0)
EOF
printf 'door slam\r\nbell\r\nwind\r\nrain\r\nstep\r\nthunder\r\n' >"$work/DEMO.txt"
sfxtool() { wine "$dir/bin/sfxtool.exe" "$@" </dev/null | tr -d '\r'; }
w='C:\users\Public\demo'
sfxtool pack "$w\waves" "$w\DEMO.SFX"
sfxtool list "$w\DEMO.SFX"
cp "$work/DEMO.SFX" "$work/ORIG.SFX"
cp "$work/DEMO.SFX" "$work/MODDED.SFX"
sfxtool replace "$w\MODDED.SFX" 1 "$w\new\bell.wav"
sfxtool mod create "$w\ORIG.SFX" "$w\MODDED.SFX" -o "$w\bell.sfxmod"
cp "$work/ORIG.SFX" "$work/GAME.SFX"
sfxtool mod apply "$w\bell.sfxmod" "$w\GAME.SFX"
cmp "$work/GAME.SFX" "$work/MODDED.SFX" || fail "the applied pack does not give the modded archive"
back="$(cd "$work" && ls GAME.SFX.before-*.sfxmod | head -1)"
[ -n "$back" ] || fail "no way-back pack beside GAME.SFX"
sfxtool mod apply "$w\\$back" "$w\GAME.SFX"
cmp "$work/GAME.SFX" "$work/ORIG.SFX" || fail "the way-back pack does not give the original back"
echo "mod create, apply, way back: byte for byte"

# The archive opened as Explorer opens it: through the association.
shot() {
  local title="$1" out="$2" id=""
  for _ in $(seq 1 120); do
    id="$(xdotool search --name "$title" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && break
    sleep 0.5
  done
  [ -n "$id" ] || fail "no window named $title appeared"
  sleep 3
  import -window root "$out"
  echo "screenshot: $out"
}
wine start /unix "$work/DEMO.SFX" </dev/null >/dev/null 2>&1 &
shot Sondera "$shots/sondera.png"
wine "$dir/bin/wavloom.exe" </dev/null >/dev/null 2>&1 &
shot Wavloom "$shots/wavloom.png"
wineserver -k
sleep 1
wineboot </dev/null >/dev/null 2>&1

# Uninstalled silently: the uninstaller copies itself away and returns at once, so the folder is
# waited for.
wine "$dir/Uninstall.exe" /S </dev/null >/dev/null 2>&1
wineserver -w
for _ in $(seq 1 60); do
  [ -e "$dir" ] || break
  sleep 0.5
done
[ -e "$dir" ] && fail "left after the uninstall: $(find "$dir" | head)"
menu="$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name '*.lnk' | grep 'Korvo Sound Tools' || true)"
[ -z "$menu" ] || fail "Start Menu entries left: $menu"
if wine reg query 'HKLM\Software\Classes\Korvo.SoundArchive' >/dev/null 2>&1; then
  fail "the association is left in the registry"
fi
if wine reg query 'HKLM\Software\Classes\.sfx' >/dev/null 2>&1; then
  fail ".sfx is left in the registry"
fi
echo "uninstalled: nothing left"
