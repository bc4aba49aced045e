# Shared by the scripts that run the Windows programs: a private X display (Xvfb) and a private
# Wine prefix and home folder, both stopped by process id on the way out.
#   wine_session STATE_DIR FIRST_DISPLAY   sets up the environment and the exit trap
#   start_display                          starts Xvfb on the first free display number
#   prepare_prefix                         creates the prefix once (fonts, no links out of it)
# Extra clean-up before Wine and Xvfb are stopped: put PIDs into wine_extra_pids.

wine_session() {
  wine_state=$1
  wine_first_display=$2
  mkdir -p "$wine_state/home"
  # Wine links the prefix's Desktop and document folders to $HOME: keep them inside the build.
  export HOME=$wine_state/home
  export WINEPREFIX=$wine_state/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  xvfb_pid=""
  wine_extra_pids=()
  trap wine_session_cleanup EXIT INT TERM
}

wine_session_cleanup() {
  local status=$? pid
  for pid in "${wine_extra_pids[@]}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  exit "$status"
}

start_display() {
  local number
  for number in $(seq "$wine_first_display" 199); do
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$wine_state/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$number" ] && { export DISPLAY=":$number"; return 0; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "no free X display" >&2
  return 1
}

prepare_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  log "creating the Wine prefix $WINEPREFIX"
  wineboot -i >"$wine_state/wineboot.log" 2>&1
  wineserver -w
  # Real folders instead of links into the home folder, so nothing leaves the prefix.
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  # Debian's Wine does not find the fonts of fonts-wine by itself: without them the window
  # falls back to wider faces and the title bar has no button glyphs.
  if [ -d /usr/share/wine/fonts ]; then
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # A virtual desktop: Wine draws the window frames itself, as Windows would.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
}
