#!/usr/bin/env bash
# Shows the desk as a person sees it: builds it, starts it under Xvfb on a
# fresh work folder, logs in as the administrator and saves PNG screenshots
# of the login dialog, the main window, its "Система" menu, the settings
# window, the options dialog, the about window, the journal grouped by fund
# with its totals (reports taken in by the robot) and a report's window with
# the pop-up list of funds open.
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
# Waits for a window that is not among $1 (as visible_windows lists them);
# prints its id.
new_window() {
  local id
  for _ in $(seq 150); do
    sleep 0.2
    id="$(comm -13 <(tr ' ' '\n' <<<"$1" | sort) <(visible_windows | tr ' ' '\n' | sort) | tail -1)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
  done
}

# Opens the item $1 places down the "Система" menu (the third of the menu
# bar) by keyboard, as a person without a mouse would, waits for the window
# it opens and saves it as $2. $3 = "menu" also saves the open menu.
system_menu_item() {
  local known
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  known="$(visible_windows)"
  xdotool key alt
  sleep 0.3
  xdotool key Right Right
  for _ in $(seq "$1"); do xdotool key Down; done
  sleep 0.5
  [ "${3:-}" = menu ] && shot 03-system-menu
  xdotool key --clearmodifiers Return
  new_window "$known" >/dev/null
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

# Restarts the desk and logs in again ($1 names a shot of the login dialog).
restart_desk() {
  kill "$desk_pid" 2>/dev/null || true
  wait "$desk_pid" 2>/dev/null || true
  "$work/desk/CorvalisDemo" >"$work/desk.log" 2>&1 &
  desk_pid=$!
  log_in "" again
  main="$(window " \\(")"
}

# The journal filled the way the desk takes reports in: three funds with
# their folders, report files dropped there, and the robot's round over them
# (its clock 60 times faster, so its one-minute slot passes in a second).
seed_journal() {
  local conf="$work/desk/solutions/corvalisdemo" funds="$work/funds" today n robot_pid
  kill "$desk_pid" 2>/dev/null || true
  wait "$desk_pid" 2>/dev/null || true
  printf 'robot-pw\nrobot-pw\n' | "$work/desk/CorvalisDemo" --add-user robot --role Services >>"$work/desk.log" 2>&1
  printf '[Robot]\nLogin=robot\n' >>"$conf/settings.ini"
  mkdir -p "$funds/alpha" "$funds/beta" "$funds/gamma"
  sqlite3 "$conf/database.sqlite" "update sys_constants set activation_interval = 1, request_interval = 100000 where id = 1;
    insert into mutual_funds (id, name, reg_id, full_name, is_disabled, root_folder, need_scan_subfolders) values
    (1, 'Альфа', '0001-00000001', 'ОПИФ «Альфа»', 0, '$funds/alpha', 0),
    (2, 'Бета', '0002-00000002', 'ЗПИФ «Бета»', 0, '$funds/beta', 0),
    (3, 'Гамма', '0003-00000003', 'ИПИФ «Гамма»', 0, '$funds/gamma', 0);"
  today="$(date +%F)"
  n=0
  for report in alpha:0001-00000001 alpha:0001-00000001 alpha:0001-00000001 beta:0002-00000002 \
    beta:0002-00000002 gamma:0003-00000003; do
    n=$((n + 1))
    cat >"$funds/${report%%:*}/.incoming" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<av:Отчетность xmlns:av="urn:corvalis:screenshots"><av:Лист_Отчетность><av:СопроводительноеПисьмо><av:НомерРегистрации>$(date +%y%m%d)/00$n</av:НомерРегистрации><av:ДатаРегистрации>${today}T10:00:00</av:ДатаРегистрации></av:СопроводительноеПисьмо><av:ДатаПредставления>$today</av:ДатаПредставления><av:Раздел1РеквизитыПИФ><av:РегистрНомерПИФ>${report#*:}</av:РегистрНомерПИФ></av:Раздел1РеквизитыПИФ><av:Раздел2ПараметрыОтчета><av:Таблица_Раздел2ПараметрыОтчета><av:Таблица_ПараметрыОтчетаСтроки_1><av:Раздел2Кол1_ТекущаяДата>$(date +%d.%m.%Y)</av:Раздел2Кол1_ТекущаяДата></av:Таблица_ПараметрыОтчетаСтроки_1></av:Таблица_Раздел2ПараметрыОтчета></av:Раздел2ПараметрыОтчета></av:Лист_Отчетность></av:Отчетность>
XML
    mv "$funds/${report%%:*}/.incoming" "$funds/${report%%:*}/report-$n.xtdd"
  done
  CORVALIS_ROBOT_PASSWORD=robot-pw CORVALIS_CLOCK_SPEED=60 "$work/desk/CorvalisDemo" --robot >>"$work/desk.log" 2>&1 &
  robot_pid=$!
  for _ in $(seq 200); do
    [ "$(sqlite3 "$conf/database.sqlite" 'select count(*) from bank_reports' 2>/dev/null)" = "$n" ] && break
    sleep 0.3
  done
  kill "$robot_pid" 2>/dev/null || true
  wait "$robot_pid" 2>/dev/null || true
}

# The journal, grouped by fund with its footer, and a report's window with
# the pop-up list of funds open.
seed_journal
restart_desk
# The journal: the first item of the "Документы" menu.
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt
sleep 0.3
xdotool key Down
sleep 0.5
xdotool key --clearmodifiers Return
sleep 2
# The group box from the grid's own menu (its item above the record count),
# then the fund's header, the first, dragged onto it: no key does that.
xdotool mousemove --window "$main" 300 180 click 3
sleep 1
xdotool key Up Return
sleep 1
xdotool mousemove --window "$main" 17 147 mousedown 1
for x in 40 100 200 300; do
  xdotool mousemove --window "$main" "$x" 124
  sleep 0.1
done
xdotool mouseup 1
sleep 1
shot 08-journal-grouped
# A report of the first fund opened with the bar's "Редактировать" button;
# a press on its fund's box, the first field, opens the list of funds.
known="$(visible_windows)"
xdotool mousemove --window "$main" 300 185 click 1
xdotool mousemove --window "$main" 56 94 click 1
record="$(new_window "$known")"
[ -n "$record" ] || { shot no-window; echo "screenshots: the report's window did not open" >&2; exit 1; }
sleep 1
xdotool mousemove --window "$record" 130 255 click 1
sleep 1
shot 09-record-popup
xdotool key Escape Escape
sleep 1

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
shot 10-users-english
known="$(visible_windows)"
xdotool mousemove --window "$main" 120 142 click --repeat 2 --delay 80 1
for _ in $(seq 50); do
  sleep 0.2
  [ "$(visible_windows)" != "$known" ] && break
done
sleep 1
shot 11-user-english
