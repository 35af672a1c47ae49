# Drives the installer's windows on an X display as a user would: mouse clicks
# at the designed positions and keys for the message boxes (xdotool), and
# screenshots of the whole screen (ImageMagick's import). Shared by
# scripts/demo and the end-to-end tests. Source it from bash after lib.sh.
#
#   xd_start_xvfb WORK            a virtual display of its own; sets DISPLAY
#   xd_stop_xvfb
#   xd_start_program WORK PROGRAM starts the installer on WORK/prefix; sets XD_PID
#   xd_stop_program               ends every copy started here that still runs
#   xd_wait_main [SECONDS]        the main window; sets XD_MAIN
#   xd_next / xd_back / xd_done   the wizard buttons
#   xd_install SLOT               the product row's INSTALL (UPDATE) button
#   xd_wait_box [SECONDS]         a message box; sets XD_BOX
#   xd_answer KEY...              keys for the message box XD_BOX
#   xd_wait_idle [SECONDS]        until only the main window is shown
#   xd_wait_line FILE ERE [SECONDS [COUNT]]  until FILE has COUNT matching lines
#   xd_shot FILE                  a screenshot of the whole screen

XD_TITLE="Corvantis Web Software Installer"
XD_BOX_TITLE="Corvantis Web Installer"
# The main window's layout: wizard buttons (left, top, width, height) and the
# product page's rows (top of each row panel, left 19; the button at x 485 of
# the row, 82 x 22, centred in the 37-pixel row).
XD_BTN_LEFT=(138 320 133 26)
XD_BTN_RIGHT=(371 320 133 26)
XD_ROW_TOPS=(10 53 97 140 184 227 271)
XD_ALL_PIDS=()

xd_start_xvfb() {
  local work="$1" fifo
  fifo="$work/xvfb.display"
  rm -f "$fifo"
  : >"$fifo"
  # -displayfd: Xvfb takes the first free display number and writes it here.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$fifo" </dev/null >"$work/xvfb.log" 2>&1 &
  XD_XVFB_PID=$!
  local i
  for i in $(seq 100); do
    if [ -s "$fifo" ]; then
      export DISPLAY=":$(head -n1 "$fifo" | tr -d '[:space:]')"
      if xdotool getdisplaygeometry >/dev/null 2>&1; then
        return 0
      fi
    fi
    kill -0 "$XD_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  demo_fail "Xvfb did not start (see $work/xvfb.log)"
}

xd_stop_xvfb() {
  if [ -n "${XD_XVFB_PID:-}" ]; then
    kill "$XD_XVFB_PID" 2>/dev/null || true
    wait "$XD_XVFB_PID" 2>/dev/null || true
    XD_XVFB_PID=
  fi
}

# Starts PROGRAM with WINEPREFIX=WORK/prefix, and Wine as the demo runs it for
# the setups it starts; its output goes to WORK/cvsetup.log. Qt's own logging
# of the installer's categories is turned on there.
xd_start_program() {
  local work="$1" program="$2"
  env WINEPREFIX="$work/prefix" "${DEMO_WINE_ENV[@]}" QT_QPA_PLATFORM=xcb \
    QT_LOGGING_RULES="cvsetup.*=true" "$program" </dev/null >>"$work/cvsetup.log" 2>&1 &
  XD_PID=$!
  XD_ALL_PIDS+=("$XD_PID")
}

xd_program_running() { [ -n "${XD_PID:-}" ] && kill -0 "$XD_PID" 2>/dev/null; }

# Waits up to SECONDS for the program to end by itself; answers its exit
# status (124 when it still runs).
xd_wait_exit() {
  local seconds="${1:-10}" i
  for i in $(seq $((seconds * 10))); do
    if ! xd_program_running; then
      local rc=0
      wait "$XD_PID" 2>/dev/null || rc=$?
      XD_PID=
      return "$rc"
    fi
    sleep 0.1
  done
  return 124
}

# Ends every copy of the program started here that still runs.
xd_stop_program() {
  local pid
  for pid in "${XD_ALL_PIDS[@]}"; do
    XD_PID=$pid
    if xd_program_running; then
      kill "$XD_PID" 2>/dev/null || true
      xd_wait_exit 5 || kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  XD_ALL_PIDS=()
  XD_PID=
}

# Visible top-level windows of the program.
xd_windows() {
  xdotool search --onlyvisible --pid "$XD_PID" 2>/dev/null || true
}

xd_wait_main() {
  local seconds="${1:-30}" i id
  for i in $(seq $((seconds * 10))); do
    for id in $(xd_windows); do
      # Qt may append the application's name to the title shown on X.
      if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$XD_TITLE"* ]]; then
        XD_MAIN=$id
        sleep 0.3 # let the first paint finish
        return 0
      fi
    done
    xd_program_running || {
      demo_fail "the installer ended before its window was shown"
      return 1
    }
    sleep 0.1
  done
  demo_fail "the installer's window did not appear within $seconds s"
}

# Moves the pointer to (X, Y) of the screen. (xdotool's --sync waits for a
# motion, so it is used only when the pointer is elsewhere.)
xd_move_to() {
  local x="$1" y="$2" X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  if [ "$X" -ne "$x" ] || [ "$Y" -ne "$y" ]; then
    xdotool mousemove --sync "$x" "$y"
  fi
}

# Clicks at (X, Y) of window ID's client area.
xd_click_at() {
  local id="$1" x="$2" y="$3" X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xd_move_to $((X + x)) $((Y + y))
  xdotool click 1
}

xd_click_button() {
  local -n b=$1
  xd_click_at "$XD_MAIN" $((b[0] + b[2] / 2)) $((b[1] + b[3] / 2))
}

# The colour ("#RRGGBB") of the pixel at (X, Y) of window ID's client area.
xd_pixel() {
  import -display "$DISPLAY" -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-Fa-f]\{6\}' | head -n1
}

# NEXT, then waits until the product page (blue, left of the rows) is shown.
xd_next() {
  xd_click_button XD_BTN_LEFT
  local i
  for i in $(seq 100); do
    [ "$(xd_pixel "$XD_MAIN" 8 300)" = "#0000FF" ] && return 0
    sleep 0.1
  done
  demo_fail "the product page did not appear after NEXT"
}
xd_back() { xd_click_button XD_BTN_LEFT; }
xd_done() { xd_click_button XD_BTN_RIGHT; }

xd_install() {
  local slot="$1"
  xd_click_at "$XD_MAIN" $((19 + 485 + 41)) $((XD_ROW_TOPS[slot] + 18))
}

# A message box: a visible dialog window of the program with the application
# title. (The download progress window has the same title but is a tool
# window.)
xd_find_box() {
  local id
  for id in $(xd_windows); do
    [ "$id" = "$XD_MAIN" ] && continue
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$XD_BOX_TITLE" ] || continue
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

xd_wait_box() {
  local seconds="${1:-30}" i
  for i in $(seq $((seconds * 10))); do
    if XD_BOX=$(xd_find_box); then
      sleep 0.3
      return 0
    fi
    xd_program_running || break
    sleep 0.1
  done
  XD_BOX=
  demo_fail "no message box appeared within $seconds s"
}

# Gives the box the keyboard and the pointer, then types KEY... (xdotool key
# names: Return, Escape, Tab, ...).
xd_answer() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$XD_BOX")"
  xd_move_to $((X + WIDTH / 2)) $((Y + 5))
  xdotool windowfocus --sync "$XD_BOX" 2>/dev/null || true
  xdotool key --delay 150 "$@"
  sleep 0.3
}

# Waits until only the main window is shown (downloads, setups and boxes are
# over) and stays so for a moment.
xd_wait_idle() {
  local seconds="${1:-60}" i calm=0
  for i in $(seq $((seconds * 10))); do
    if [ "$(xd_windows | grep -vcx "$XD_MAIN")" -eq 0 ]; then
      calm=$((calm + 1))
      [ "$calm" -ge 5 ] && return 0
    else
      calm=0
    fi
    xd_program_running || {
      demo_fail "the installer ended"
      return 1
    }
    sleep 0.1
  done
  demo_fail "the installer was still busy after $seconds s"
}

# Waits until FILE holds COUNT lines (default 1) matching the extended
# regular expression.
xd_wait_line() {
  local file="$1" pattern="$2" seconds="${3:-60}" count="${4:-1}" i n
  for i in $(seq $((seconds * 10))); do
    n=$(grep -Ec -- "$pattern" "$file" 2>/dev/null || true)
    [ "${n:-0}" -ge "$count" ] && return 0
    sleep 0.1
  done
  demo_fail "fewer than $count lines matching '$pattern' in $file within $seconds s"
}

xd_shot() {
  import -display "$DISPLAY" -window root "$1" 2>/dev/null
}
