#!/usr/bin/env bash
# Shows the desk as a person sees it: builds it, starts it under Xvfb on a
# fresh work folder, logs in as the administrator and saves PNG screenshots
# of the login dialog, the main window, its "Система" menu, the settings
# window, the options dialog and the about window.
#   scripts/screenshots.sh [OUT_DIR]      (default: build/screenshots)
# Needs what scripts/install-deps.sh installs (xvfb, xdotool, imagemagick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/build/screenshots}")"
build="${CORVALIS_BUILD_DIR:-$root/build}"
login="admin"
password="vyrt" # the first start's administrator password

if [ ! -x "$build/bin/CorvalisDemo" ] || [ -z "${CORVALIS_NO_BUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALIS_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 >/dev/null
fi

work="$(mktemp -d)"
xvfb_pid=""
desk_pid=""
cleanup() {
  [ -n "$desk_pid" ] && kill "$desk_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh work folder: the program and what lies beside it, no database, no
# user data.
cp -r "$build/bin" "$work/desk"
mkdir -p "$work/home" "$out"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/run" LANG=ru_RU.UTF-8
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

unset QT_QPA_PLATFORM
"$work/desk/CorvalisDemo" >"$work/desk.log" 2>&1 &
desk_pid=$!

# Waits for a visible window whose title matches; prints its id.
window() {
  local id
  for _ in $(seq 150); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)"
    if [ -n "$id" ]; then
      sleep 0.5 # let it paint
      echo "$id"
      return 0
    fi
    kill -0 "$desk_pid" 2>/dev/null || { cat "$work/desk.log" >&2; echo "screenshots: the desk ended" >&2; exit 1; }
    sleep 0.2
  done
  import -window root "$out/no-window.png" 2>/dev/null || true
  echo "screenshots: no window \"$1\" appeared (the screen: $out/no-window.png)" >&2
  cat "$work/desk.log" >&2
  exit 1
}
shot() {
  import -window root "$out/$1.png"
  echo "$out/$1.png"
}

# Logs in through the login dialog by keyboard; $1 names its screenshot.
# After a first log-in the dialog remembers the name and starts in the
# password field ($2 = "again").
log_in() {
  local id
  id="$(window "Пользователь|Учёт|Corvalis|.")"
  [ -n "${1:-}" ] && shot "$1"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key --window "$id" ctrl+a
  if [ "${2:-}" != again ]; then
    xdotool type --delay 20 "$login"
    xdotool key Tab
  fi
  xdotool type --delay 20 "$password"
  xdotool key Return
}

log_in 01-login

main="$(window " \\(")"
shot 02-main

# Lists the visible windows, to notice a new one.
visible_windows() { xdotool search --onlyvisible --name "." 2>/dev/null | sort | tr '\n' ' '; }

# Opens the item $1 places down the "Система" menu (the third of the menu
# bar) by keyboard, as a person without a mouse would, waits for the window
# it opens and saves it as $2. $3 = "menu" also saves the open menu.
system_menu_item() {
  local known now
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  known="$(visible_windows)"
  xdotool key alt
  sleep 0.3
  xdotool key Right Right
  for _ in $(seq "$1"); do xdotool key Down; done
  sleep 0.5
  [ "${3:-}" = menu ] && shot 03-system-menu
  xdotool key --clearmodifiers Return
  for _ in $(seq 150); do
    sleep 0.2
    now="$(visible_windows)"
    [ "$now" != "$known" ] && break
  done
  sleep 1
  shot "$2"
}

system_menu_item 1 04-settings menu # "Настройки"
xdotool key Escape
sleep 1
system_menu_item 2 05-options # "Опции"
xdotool key Escape
sleep 1
system_menu_item 5 06-about # "О программе"

# The same desk in English: the program's own settings choose the language.
kill "$desk_pid" 2>/dev/null || true
wait "$desk_pid" 2>/dev/null || true
printf '[Core]\nLanguage=english\n' >"$work/desk/settings.ini"
"$work/desk/CorvalisDemo" >"$work/desk.log" 2>&1 &
desk_pid=$!
log_in "" again
window " \\(" >/dev/null
shot 07-main-english

# A list and a record in English: the users, last but one in the second
# menu, and the first of them opened by a double click on its row.
main="$(window " \\(")"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt
sleep 0.3
xdotool key Right Down Up Up Return
sleep 1.5
shot 08-users-english
known="$(visible_windows)"
xdotool mousemove --window "$main" 120 142 click --repeat 2 --delay 80 1
for _ in $(seq 50); do
  sleep 0.2
  [ "$(visible_windows)" != "$known" ] && break
done
sleep 1
shot 09-user-english
