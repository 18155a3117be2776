#!/usr/bin/env bash
# Fills the shipped icon stores from Debian's adwaita-icon-theme: the default
# style's system images (styles/default/icons) and the desk configuration's
# own images (solutions/corvalisdemo/icons), each at 16 and 32 pixels, renamed
# to the store's rule i<index>_[r32_]<name>.png. Run it again after changing
# the table; the files it writes are kept in the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
theme=/usr/share/icons/Adwaita

# index name theme-icon
system_images="
1 add list-add
2 link mail-attachment
3 edit document-edit
4 delete edit-delete
5 refresh view-refresh
6 save document-save
7 export x-office-spreadsheet
8 view view-reveal
9 group view-list
12 ok object-select
13 filter edit-find
22 folder folder
23 file text-x-generic
24 password dialog-password
25 connection network-wired
29 settings emblem-system
"
configuration_images="
100 create_report document-new
101 reports x-office-document
102 check_status emblem-synchronizing
103 open_file document-open
104 register emblem-ok
106 send mail-send
107 sign_and_crypt channel-secure
108 settings preferences-system
110 employees system-users
111 funds package-x-generic
112 calendar x-office-calendar
114 sending_status mail-send-receive
"

find_icon() {  # size name
  local found
  found=$(ls "$theme/$1x$1"/*/"$2-symbolic.symbolic.png" 2>/dev/null | head -1)
  [ -n "$found" ] || { echo "no $2 at $1 pixels in $theme" >&2; exit 1; }
  echo "$found"
}

ship() {  # folder table
  mkdir -p "$1"
  rm -f "$1"/i*.png
  while read -r index name icon; do
    [ -n "$index" ] || continue
    cp "$(find_icon 16 "$icon")" "$1/i${index}_${name}.png"
    cp "$(find_icon 32 "$icon")" "$1/i${index}_r32_${name}.png"
  done <<<"$2"
  cat >"$1/COPYING" <<NOTE
The PNG files in this folder are symbolic icons of the Adwaita icon theme
(GNOME Project, Debian package adwaita-icon-theme $(dpkg-query -W -f='${Version}' adwaita-icon-theme 2>/dev/null)),
licensed under the Creative Commons Attribution-Share Alike 3.0 United States
licence (CC-BY-SA 3.0) or, at your option, the GNU Lesser General Public
Licence version 3 (LGPL-3). See /usr/share/doc/adwaita-icon-theme/copyright.
The files are unchanged but renamed to i<index>_[r32_]<name>.png, the icon
store's naming rule; scripts/ship-icons.sh lists which theme icon each is.
NOTE
}

# Every style has the same system images.
for style in default black red; do ship "$root/styles/$style/icons" "$system_images"; done
ship "$root/solutions/corvalisdemo/icons" "$configuration_images"

# The desk's application icon (drawn here, not from the theme): a page on a
# blue tile, at 16 to 64 pixels. Needs ImageMagick.
if command -v convert >/dev/null; then
  tile=$(mktemp --suffix=.png)
  trap 'rm -f "$tile"' EXIT
  convert -size 64x64 xc:none -fill '#1f5f9f' -draw 'roundrectangle 2,2 61,61 12,12' \
    -fill white -draw 'polygon 18,10 38,10 48,20 48,54 18,54' -fill '#b8cde3' -draw 'polygon 38,10 48,20 38,20' \
    -stroke '#1f5f9f' -strokewidth 3 -draw 'line 24,29 42,29' -draw 'line 24,37 42,37' -draw 'line 24,45 36,45' \
    "PNG32:$tile"
  convert "$tile" -define icon:auto-resize=64,48,32,16 "$root/solutions/corvalisdemo/favicon.ico"
else
  echo "ImageMagick's convert is missing: favicon.ico left as it is" >&2
fi
