#!/usr/bin/env bash
# Installs what is needed, builds the desk (Release) and runs it with the
# given arguments: without any, the login window opens.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build="$root/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALIS_TESTS=OFF
cmake --build "$build" -j2

# Without a display the desk has no windows: the login would never show.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " $* " in
    *" --robot "* | *" --add-user "* | *" --help "* | *" -h "* | *" --version "* | *" -V "*) ;;
    *) echo "run.sh: no display (DISPLAY or WAYLAND_DISPLAY): the desk's login window cannot open" >&2 ;;
  esac
fi
exec "$build/bin/CorvalisDemo" "$@"
