#!/usr/bin/env bash
# End-to-end tests of the real installer: a build of cvsetup whose site root is
# an nginx on the loopback interface, the demo site with its setup programs
# (Windows programs built with mingw-w64, run by the installer through wine),
# a fresh demo Wine prefix per test (a copy of one made by wineboot), and the
# wizard walked with xdotool on a virtual display.
#
#   e2e.sh setup   CONFIG    build the program, make the site and the Wine
#                            prefix the cases copy, start nginx
#   e2e.sh cleanup CONFIG    stop nginx and the prefixes' wineservers
#   e2e.sh <case>  CONFIG    one test (see the case_* functions)
#
# CONFIG is the e2e-config.sh that CMake writes into the test build. Exit
# status 77 marks a test skipped (the reason is printed).
set -euo pipefail

what="$1"
# shellcheck disable=SC1090
source "$2"
# shellcheck source=demo/lib.sh
source "$E2E_SOURCE_DIR/demo/lib.sh"
# shellcheck source=demo/xdrive.sh
source "$E2E_SOURCE_DIR/demo/xdrive.sh"

work=$E2E_BINARY_DIR/work
# The Wine prefix made once by the setup; each case works in a copy.
base_prefix=$work/prefix-base
app_build=$E2E_BINARY_DIR/app-build
cvsetup=$app_build/app/cvsetup
cvcatalog=$app_build/tools/cvcatalog/cvcatalog
mkdir -p "$work"

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# What the tests need that may be missing; empty when all is there.
missing_tools() {
  local tool
  for tool in nginx Xvfb xdotool xprop xwininfo import openssl curl wine wineboot wineserver \
    x86_64-w64-mingw32-gcc x86_64-w64-mingw32-windres x86_64-w64-mingw32-as x86_64-w64-mingw32-ld; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "$tool is not installed (scripts/deps installs it)"
      return 0
    }
  done
  /usr/bin/python3 -c 'import pefile' 2>/dev/null || {
    echo "python3-pefile is not installed (scripts/deps installs it)"
    return 0
  }
}

# ------------------------------------------------------------------ fixture

# The program under test: the same sources and compiler settings as this
# build, with the loopback site on PORT compiled in.
build_program() {
  cmake -S "$E2E_SOURCE_DIR" -B "$app_build" -G "$E2E_GENERATOR" \
    -DCMAKE_MAKE_PROGRAM="$E2E_MAKE_PROGRAM" \
    -DCMAKE_BUILD_TYPE="$E2E_BUILD_TYPE" \
    -DCMAKE_C_COMPILER="$E2E_C_COMPILER" -DCMAKE_CXX_COMPILER="$E2E_CXX_COMPILER" \
    -DCMAKE_C_FLAGS="$E2E_C_FLAGS" -DCMAKE_CXX_FLAGS="$E2E_CXX_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$E2E_EXE_LINKER_FLAGS" \
    -DCVSETUP_BUILD_TESTS=OFF \
    -DCVSETUP_SITE_ROOT="https://127.0.0.1:$1/" -DCVSETUP_CA_FILE="$work/ca/ca.pem" \
    -DCVSETUP_CATALOG_KEY="$work/key/catalog.pub" >/dev/null
  cmake --build "$app_build" --target cvsetup cvcatalog -j "$(nproc)"
}

do_setup() {
  rm -f "$work/ready"
  local reason
  reason=$(missing_tools)
  [ -z "$reason" ] || skip "$reason"

  demo_stop_nginx "$work"
  stop_case_wine
  demo_make_ca "$work"
  demo_make_key "$work"
  # The port is compiled into the program. Each test build has a port of its
  # own (from its folder's name) while that one is free; when another process
  # takes it during the build, the program is built again for another one.
  local last base port attempt
  last=$(cat "$work/port" 2>/dev/null || true)
  base=$((18443 + $(printf '%s' "$E2E_BINARY_DIR" | cksum | cut -d' ' -f1) % 500))
  for attempt in 1 2 3; do
    port=$(demo_pick_port "$last" "$base" $(seq $((base + 1)) $((base + 100))))
    echo "$port" >"$work/port"
    build_program "$port"
    demo_make_site "$work" "$E2E_SOURCE_DIR/demo/site/catalog.txt" "$cvcatalog"
    if demo_start_nginx "$work" "$port" 0; then
      break
    fi
    [ "$attempt" -lt 3 ] || return 1
    last=
  done
  demo_check_site "$work" "$port"
  demo_boot_prefix "$base_prefix"
  echo "$port" >"$work/ready"
  echo "e2e: nginx on https://127.0.0.1:$port/, program $cvsetup, Wine prefix $base_prefix"
}

# Ends the wineserver (and the Wine programs) of every case's prefix.
stop_case_wine() {
  local case_prefix
  for case_prefix in "$work"/case-*/prefix; do
    demo_stop_wine "$case_prefix"
  done
}

do_cleanup() {
  demo_stop_nginx "$work"
  stop_case_wine
  demo_stop_wine "$base_prefix"
}

# ------------------------------------------------------------------ one case

# shellcheck source=tests/check.sh
source "$E2E_SOURCE_DIR/tests/check.sh"

case_dir=
runtime_dir=
prefix=
downloads=
# The downloads folder as a program started through wine sees it.
downloads_win='C:\users\Public\Documents\corvantis\downloads'
log=
hostile=

case_begin() {
  local reason
  [ -s "$work/ready" ] && [ -d "$base_prefix/drive_c" ] || {
    reason=$(missing_tools)
    skip "${reason:-the e2e setup test did not finish (run the whole e2e group)}"
  }
  demo_nginx_pid "$work" >/dev/null || {
    echo "nginx of the e2e fixture is not running"
    exit 1
  }
  case_dir=$work/case-$what
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  cp "$work/zenith-old.exe" "$case_dir/"
  demo_make_prefix "$case_dir" "$base_prefix"
  prefix=$case_dir/prefix
  downloads=$prefix/drive_c/users/Public/Documents/corvantis/downloads
  # The setups' log, C:\setup-log.txt.
  log=$prefix/drive_c/setup-log.txt
  : >"$log"
  # Every case starts from the site's own catalog.
  demo_publish_catalog "$work" "$E2E_SOURCE_DIR/demo/site/catalog.txt" "$cvcatalog"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  # The program's runtime folder (its single-instance lock and socket) belongs
  # to the case; a short path, as a socket's name is limited to 107 bytes.
  runtime_dir=$(mktemp -d /tmp/cve2e.XXXXXX)
  export XDG_RUNTIME_DIR=$runtime_dir
  # What the program remembers between runs (the newest catalog it accepted)
  # belongs to the case too.
  export XDG_STATE_HOME=$case_dir/state
  trap case_end EXIT
  xd_start_xvfb "$case_dir"
}

nginx_changed=
# The site's own Nova setup while a case serves a larger one in its place.
site_nova_saved=
# Ends the hostile server of the case, if one runs.
stop_hostile() {
  if [ -n "$hostile" ]; then
    kill "$hostile" 2>/dev/null || true
    wait "$hostile" 2>/dev/null || true
    hostile=
  fi
}

case_end() {
  local rc=$?
  # A case that stopped nginx or changed its rate gives it back as it was,
  # whatever happened.
  if [ -n "$nginx_changed" ]; then
    xd_stop_program
    stop_hostile
    demo_start_nginx "$work" "$(cat "$work/port")" 0 || rc=1
  fi
  if [ -n "$site_nova_saved" ]; then
    mv -f "$site_nova_saved" "$work/site/exes/nova_setup.exe"
    demo_publish_catalog "$work" "$E2E_SOURCE_DIR/demo/site/catalog.txt" "$cvcatalog"
  fi
  if [ "$rc" -ne 0 ] && [ -n "${DISPLAY:-}" ]; then
    xd_shot "$case_dir/failure.png" || true
    echo "screen at the failure: $case_dir/failure.png; program output: $case_dir/cvsetup.log"
  fi
  xd_stop_program
  demo_stop_wine "$prefix"
  xd_stop_xvfb
  rm -rf "$runtime_dir"
  if [ "$rc" -eq 0 ] && [ "$failures" -gt 0 ]; then
    echo "program output ($case_dir/cvsetup.log):"
    tail -n 30 "$case_dir/cvsetup.log" 2>/dev/null || true
    echo "setup log ($log):"
    tr -d '\r' <"$log" 2>/dev/null || true
    rc=1
  fi
  # A passed case keeps its files to look at, but not Wine's own system
  # folder (some 700 MB a case).
  if [ "$rc" -eq 0 ] && [ -n "$prefix" ]; then
    rm -rf "$prefix/drive_c/windows"
  fi
  exit "$rc"
}

# Starts the program on the case's prefix and shows the product page.
start_on_products() {
  xd_start_program "$case_dir" "$cvsetup"
  xd_wait_main 60
  xd_next
}

# Closes the program with DONE; it must end with status 0.
finish_program() {
  xd_done
  local rc=0
  xd_wait_exit 15 || rc=$?
  check "the program ends with status 0 after DONE (got $rc)" test "$rc" -eq 0
}

access_mark() { wc -l <"$work/nginx/access.log"; }
# Requests since mark MARK as "METHOD PATH STATUS" lines.
requests_since() {
  tail -n +$(($1 + 1)) "$work/nginx/access.log" | awk '{ print $6, $7, $9 }' | tr -d '"'
}
requested() { # requested MARK "METHOD PATH STATUS"
  requests_since "$1" | grep -qxF -- "$2"
}
not_requested() { # not_requested MARK PATH-PATTERN
  ! requests_since "$1" | grep -q -- "$2"
}
count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }
same_file() { cmp -s "$1" "$2"; }
no_file() { [ ! -e "$1" ]; }
# A tips folder holds exactly the installer's tip pages, byte for byte.
holds_tip_pages() {
  local folder="$1" pages="$E2E_SOURCE_DIR/resources/tips" page
  [ "$(cd "$folder" && find . -mindepth 1 | sort)" = "$(cd "$pages" && find . -name '*.htm' | sort)" ] ||
    return 1
  for page in "$pages"/*.htm; do
    cmp -s "$page" "$folder/$(basename "$page")" || return 1
  done
  [ "$(find "$folder" -name '*.htm' | wc -l)" -eq 14 ]
}
empty_folder() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }
version_is() { [ "$(demo_pe_version "$1")" = "$2" ]; }

# Setup downloaded, run from the downloads folder; as its version resource
# carries the catalog's version, a second install finds the copy current and
# runs it again without a transfer.
case_nova_download_then_reuse() {
  local mark setup=$work/site/exes/nova_setup.exe
  mark=$(access_mark)
  start_on_products
  xd_install 0
  xd_wait_line "$log" 'nova_setup.exe: installed' 60
  xd_wait_idle 30
  check "the setup file was fetched (HEAD, then GET)" \
    eval 'requested "$mark" "HEAD /exes/nova_setup.exe 200" && requested "$mark" "GET /exes/nova_setup.exe 200"'
  check "the downloads folder holds the site's nova_setup.exe" same_file "$downloads/nova_setup.exe" "$setup"
  check "the setup ran from the downloads folder" \
    grep -qF "nova_setup.exe: started as $downloads_win\nova_setup.exe" "$log"
  check "Nova Analyzer was installed" test -f "$prefix/drive_c/corvantis/nova/novaan.exe"
  finish_program

  # The version the installer reads from the local copy is the catalog's, so
  # the copy counts as current with the site's own catalog. (The copy is dated
  # back first, so that a rewrite would show.)
  local before version
  version=$(WINEPREFIX="$prefix" "$E2E_FILEVERSION" 'c:\users\public\documents\corvantis\downloads\nova_setup.exe')
  check "the local copy's version resource names the catalog's version ($version)" \
    test "$version" = "$(demo_catalog_version "$E2E_SOURCE_DIR/demo/site/catalog.txt" nova)"
  touch -d '-1 hour' "$downloads/nova_setup.exe"
  before=$(stat -c %Y "$downloads/nova_setup.exe")
  mark=$(access_mark)
  start_on_products
  xd_install 0
  xd_wait_line "$log" 'nova_setup.exe: installed' 60 2
  xd_wait_idle 30
  check "a current local copy is only sized on the site, not fetched" \
    eval 'requested "$mark" "HEAD /exes/nova_setup.exe 200" && not_requested "$mark" "GET /exes/nova_setup.exe"'
  check "the local copy was left as it was" test "$(stat -c %Y "$downloads/nova_setup.exe")" = "$before"
  check "the setup ran a second time" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 2
  finish_program
}

# A first run where Wine has never run: WINEPREFIX names a folder that does not
# exist. The main window comes up at once; the first INSTALL makes the prefix
# with wineboot, downloads the setup into it and runs it there. Nothing lands
# in the program's current folder. (The demo setups run only in a prefix that
# carries the demo's marker: it is written as soon as drive_c appears, while
# wineboot still runs and before anything is downloaded.)
case_first_install_makes_prefix() {
  local mark setup=$work/site/exes/nova_setup.exe here=$case_dir/current i
  demo_stop_wine "$prefix"
  rm -rf "$prefix"
  mkdir -p "$here"
  mark=$(access_mark)
  pushd "$here" >/dev/null
  start_on_products
  popd >/dev/null
  check "the main window came up without a prefix being made" test ! -e "$prefix"
  xd_install 0
  for i in $(seq 1800); do
    [ -d "$prefix/drive_c" ] && break
    sleep 0.1
  done
  check "wineboot made drive_c" test -d "$prefix/drive_c"
  printf 'Wine prefix made by the cvsetup demo; its setup programs install only here.\r\n' \
    >"$prefix/drive_c/cvsetup-demo-prefix"
  xd_wait_line "$log" 'nova_setup.exe: installed' 240
  xd_wait_idle 30
  check "the prefix is a Wine prefix (system.reg, drive C:)" \
    eval 'test -f "$prefix/system.reg" && test -d "$prefix/dosdevices/c:"'
  check "the setup file was fetched (HEAD, then GET)" \
    eval 'requested "$mark" "HEAD /exes/nova_setup.exe 200" && requested "$mark" "GET /exes/nova_setup.exe 200"'
  check "the new prefix's downloads folder holds the site's nova_setup.exe" \
    same_file "$downloads/nova_setup.exe" "$setup"
  check "the setup ran from the downloads folder" \
    grep -qF "nova_setup.exe: started as $downloads_win\nova_setup.exe" "$log"
  check "Nova Analyzer was installed" test -f "$prefix/drive_c/corvantis/nova/novaan.exe"
  check "nothing was written to the current folder" empty_folder "$here"
  finish_program
}

# Orbit Sets' setup is a 32-bit program, as most real setups are. With Wine's
# 32-bit side installed before the prefix was made, it runs like the 64-bit
# ones; wine's output of the run lands in the prefix's cvsetup-wine.log under
# a line naming the setup, and tells of no loader failure.
case_orbit_32bit_setup_runs() {
  local mark setup=$work/site/exes/orbit_setup.exe
  [ "$(demo_pe_machine "$setup")" = 0x14c ] ||
    skip "the demo's orbit_setup.exe is no 32-bit program (gcc-mingw-w64-i686 is missing; scripts/deps installs it)"
  [ "$(demo_pe_machine "$prefix/drive_c/windows/syswow64/kernel32.dll")" = 0x14c ] ||
    skip "the e2e Wine prefix has no 32-bit side (wine32:i386 was not installed when e2e_setup made it; scripts/deps installs it)"
  mark=$(access_mark)
  start_on_products
  xd_install 1
  xd_wait_line "$log" 'orbit_setup.exe: installed' 60
  xd_wait_idle 30
  check "the setup file was fetched" requested "$mark" "GET /exes/orbit_setup.exe 200"
  check "the downloads folder holds the site's 32-bit orbit_setup.exe" \
    same_file "$downloads/orbit_setup.exe" "$setup"
  check "the 32-bit setup ran from the downloads folder" \
    grep -qF "orbit_setup.exe: started as $downloads_win\orbit_setup.exe" "$log"
  check "Orbit Sets was installed" test -f "$prefix/drive_c/corvantis/orbit/orbitw.exe"
  check "the prefix's wine log names the run of the setup" \
    grep -qE "^==== [0-9-]+ [0-9:]+ UTC  .*/orbit_setup\.exe" "$prefix/cvsetup-wine.log"
  check "wine's log of the run tells of no loader failure" \
    eval '! grep -qiE "could not load|wine32 is missing|failed to open|c0000135" "$prefix/cvsetup-wine.log"'
  finish_program
}

# Two installations: the stale tips folder (files and a sub-folder) emptied
# and the missing one made, both filled with the tip pages; setup downloaded
# and run; both program files replaced; one message.
case_zenith_tips_and_fix() {
  local zc=$prefix/drive_c/corvantis/mq second=$prefix/drive_c/mq mark
  mkdir -p "$second"
  cp "$case_dir/zenith-old.exe" "$second/zenith.exe"
  mark=$(access_mark)
  start_on_products
  xd_install 4
  xd_wait_line "$log" 'zenith355.exe: (installed|kept)' 60
  xd_wait_box 60
  xd_shot "$case_dir/fix-box.png"
  xd_answer Return
  xd_wait_idle 30
  check "c:\\corvantis\\mq\\tips holds exactly the 14 tip pages" holds_tip_pages "$zc/tips"
  check "c:\\mq\\tips was made and holds exactly the 14 tip pages" holds_tip_pages "$second/tips"
  check "the setup was fetched and run from the downloads folder" \
    eval 'requested "$mark" "GET /exes/zenith355.exe 200" && same_file "$downloads/zenith355.exe" "$work/site/exes/zenith355.exe" && grep -qF "zenith355.exe: started as $downloads_win\zenith355.exe" "$log"'
  check "the fixed zenith.exe was fetched" requested "$mark" "GET /exes/zenith.exe 200"
  check "c:\\corvantis\\mq\\zenith.exe is the fixed build $DEMO_ZENITH_FIXED" \
    eval 'same_file "$zc/zenith.exe" "$work/site/exes/zenith.exe" && version_is "$zc/zenith.exe" "$DEMO_ZENITH_FIXED"'
  check "c:\\mq\\zenith.exe is the fixed build" same_file "$second/zenith.exe" "$work/site/exes/zenith.exe"
  check "the fix message was the only box" test -z "$(xd_find_box || true)"
  finish_program
}

# No installation at start-up: no tips step; the installation the setup makes
# gets the fixed program file at once.
case_zenith_fresh_install() {
  rm -rf "$prefix/drive_c/corvantis"
  start_on_products
  xd_install 4
  xd_wait_line "$log" 'zenith355.exe: installed' 60
  xd_wait_box 60
  xd_answer Return
  xd_wait_idle 30
  local zc=$prefix/drive_c/corvantis/mq
  check "the new c:\\corvantis\\mq\\zenith.exe is the fixed build" \
    eval 'same_file "$zc/zenith.exe" "$work/site/exes/zenith.exe" && version_is "$zc/zenith.exe" "$DEMO_ZENITH_FIXED"'
  check "its tips folder was not touched (no tips step)" empty_folder "$zc/tips"
  finish_program
}

# A tips folder that is a link to the user's own folder: the Zenith install
# says so, and that folder still holds every file afterwards.
case_zenith_linked_tips_folder() {
  local zc=$prefix/drive_c/corvantis/mq mine=$case_dir/my-notes before
  mkdir -p "$mine/sub"
  echo "my notes" >"$mine/notes.txt"
  echo "hidden" >"$mine/.dotfile"
  echo "deep" >"$mine/sub/deep.txt"
  rm -rf "$zc/tips"
  ln -s "$mine" "$zc/tips"
  before=$(cd "$mine" && find . | sort && cat notes.txt .dotfile sub/deep.txt)
  start_on_products
  xd_install 4
  xd_wait_box 60
  xd_shot "$case_dir/link-box.png"
  xd_answer Return
  xd_wait_line "$log" 'zenith355.exe: (installed|kept)' 60
  xd_wait_box 60
  xd_answer Return
  xd_wait_idle 30
  check "the linked folder still holds every file" \
    test "$(cd "$mine" && find . | sort && cat notes.txt .dotfile sub/deep.txt)" = "$before"
  check "the link is still a link" test -L "$zc/tips"
  check "the program file was fixed all the same" same_file "$zc/zenith.exe" "$work/site/exes/zenith.exe"
  finish_program
}

# Chronicle Manager asks first: CANCEL changes nothing, YES installs.
case_chronicle_cancel_then_yes() {
  local mark
  mark=$(access_mark)
  start_on_products
  xd_install 5
  xd_wait_box 30
  xd_answer Escape
  xd_wait_idle 15
  check "CANCEL: nothing asked of the site" not_requested "$mark" cvhchron_setup.exe
  check "CANCEL: nothing downloaded" no_file "$downloads/cvhchron_setup.exe"
  check "CANCEL: nothing run" test "$(count_lines "$log" cvhchron_setup.exe)" -eq 0

  xd_install 5
  xd_wait_box 30
  xd_answer Tab Return
  xd_wait_line "$log" 'cvhchron_setup.exe: installed' 60
  xd_wait_idle 30
  check "YES: the setup was downloaded and run" \
    eval 'same_file "$downloads/cvhchron_setup.exe" "$work/site/exes/cvhchron_setup.exe" && test -f "$prefix/drive_c/corvantis/cvhchron/cvhchron.exe"'
  finish_program
}

# The menu update needs a menu installation: without the flash drive the
# warning comes every time and nothing is fetched; with it the upgrade runs.
case_menu_needs_flash_drive() {
  local mark
  demo_flash_remove "$case_dir"
  mark=$(access_mark)
  start_on_products
  local round
  for round in 1 2; do
    xd_install 6
    xd_wait_box 30
    xd_answer Return
    xd_wait_idle 15
  done
  check "without the flash drive: nothing asked of the site" not_requested "$mark" mqmupg.exe
  check "without the flash drive: nothing downloaded or run" \
    eval 'no_file "$downloads/mqmupg.exe" && test "$(count_lines "$log" mqmupg.exe)" -eq 0'
  finish_program

  demo_flash_insert "$case_dir"
  start_on_products
  xd_install 6
  xd_wait_line "$log" 'mqmupg.exe: (updated|no Corvantis)' 60
  xd_wait_idle 30
  check "with the flash drive: the upgrade was downloaded and run" \
    same_file "$downloads/mqmupg.exe" "$work/site/exes/mqmupg.exe"
  check "with the flash drive: e:\\mqmenu.exe was updated" version_is "$case_dir/flash/mqmenu.exe" 3.1.0.2
  finish_program
}

# A site that never completes its answer's head, by endless interim answers or
# by dripping it, cannot hold the program: its main window still comes up
# within 45 s (the catalog request gives up after 30 s). The hostile server
# takes nginx's port for the while; nginx comes back at the end.
case_hostile_site_window_comes_up() {
  local port mode started took
  port=$(cat "$work/port")
  nginx_changed=1
  demo_stop_nginx "$work"
  for mode in interim drip; do
    /usr/bin/python3 "$E2E_SOURCE_DIR/tests/e2e/hostile_site.py" "$mode" "$port" \
      "$work/ca/server.pem" "$work/ca/server.key" >"$case_dir/hostile-$mode.log" 2>&1 &
    hostile=$!
    local i
    for i in $(seq 50); do
      demo_port_in_use "$port" && break
      sleep 0.1
    done
    started=$(date +%s)
    xd_start_program "$case_dir" "$cvsetup"
    if xd_wait_main 45; then
      took=$(($(date +%s) - started))
      xd_shot "$case_dir/hostile-$mode.png"
      check "$mode: the main window came up within 45 s (after $took s)" test "$took" -le 45
    else
      check "$mode: the main window came up within 45 s" false
    fi
    xd_stop_program
    stop_hostile
  done
  demo_start_nginx "$work" "$port" 0
  nginx_changed=
}

# The site goes away in the middle of a slow download, and the downloads
# folder holds an earlier copy of the setup that is not the one the catalog
# lists: one box says why the download failed, the copy is not offered (it
# could be cut short, damaged or planted), and nothing runs.
case_download_cut_runs_no_unlisted_copy() {
  local port i
  port=$(cat "$work/port")
  nginx_changed=1
  demo_start_nginx "$work" "$port" 100 # bytes a second: the setup would take minutes
  mkdir -p "$downloads"
  cp "$work/site/exes/orbit_setup.exe" "$downloads/nova_setup.exe" # another version
  start_on_products
  xd_install 0
  # Once the transfer has started, the site stops.
  for i in $(seq 100); do
    grep -q 'GET /exes/nova_setup.exe' "$work/nginx/access.log" 2>/dev/null && break
    [ "$(xd_windows | grep -vcx "$XD_MAIN")" -gt 0 ] && break
    sleep 0.1
  done
  sleep 2
  demo_stop_nginx "$work"
  xd_wait_box 30
  xd_shot "$case_dir/cut-box.png"
  check "a box says why, and that nothing was installed" \
    eval 'grep -qF "Nova Analyzer could not be downloaded - " "$case_dir/cvsetup.log" && grep -qF "Nothing was installed." "$case_dir/cvsetup.log"'
  check "the earlier copy was not offered" eval '! grep -qF "An earlier copy of its setup" "$case_dir/cvsetup.log"'
  xd_answer Return
  xd_wait_idle 15
  check "no second box (\"download failed.\")" eval '! grep -qF "download failed." "$case_dir/cvsetup.log"'
  check "nothing ran" test "$(count_lines "$log" _setup.exe)" -eq 0
  check "the earlier copy is still in the downloads folder" \
    same_file "$downloads/nova_setup.exe" "$work/site/exes/orbit_setup.exe"
  demo_start_nginx "$work" "$port" 0
  nginx_changed=
  finish_program
}

# Publishes the site's catalog, signed with the demo key, with the digest of
# every file of the site but the Nova setup's, for which it lists NOVA_DIGEST
# (none when empty).
publish_with_nova_digest() {
  local nova_digest="$1" file name
  {
    sed -e 's/\r$//' -e 's/$/\r/' "$E2E_SOURCE_DIR/demo/site/catalog.txt"
    printf '[SHA256]\r\n'
    for file in "$work"/site/exes/*.exe; do
      name=$(basename "$file")
      if [ "$name" != nova_setup.exe ]; then
        printf '%s=%s\r\n' "$name" "$(sha256sum <"$file" | cut -d' ' -f1)"
      elif [ -n "$nova_digest" ]; then
        printf '%s=%s\r\n' "$name" "$nova_digest"
      fi
    done
  } >"$case_dir/catalog.txt"
  demo_pack_catalog "$work" "$case_dir/catalog.txt" "$cvcatalog"
}

# The signed catalog lists another digest for the Nova setup than the bytes
# the site serves (as when a mirror hands out the wrong build): the download
# is neither written nor run, and one box says why.
case_wrong_digest_setup_not_run() {
  local mark
  publish_with_nova_digest "$( (cat "$work/site/exes/nova_setup.exe" && printf x) | sha256sum | cut -d' ' -f1)"
  mark=$(access_mark)
  start_on_products
  xd_install 0
  xd_wait_box 60
  xd_shot "$case_dir/digest-box.png"
  check "a box says the download does not match the catalog's checksum" \
    grep -qF "The downloaded Nova Analyzer setup does not match the catalog's checksum; it was not run." \
    "$case_dir/cvsetup.log"
  xd_answer Return
  xd_wait_idle 30
  check "no second box (\"download failed.\")" eval '! grep -qF "download failed." "$case_dir/cvsetup.log"'
  check "the setup was fetched from the site" requested "$mark" "GET /exes/nova_setup.exe 200"
  check "nothing was written to the downloads folder" no_file "$downloads/nova_setup.exe"
  check "the setup did not run" test "$(count_lines "$log" nova_setup.exe)" -eq 0
  check "nothing was installed" no_file "$prefix/drive_c/corvantis/nova"
  finish_program
}

# Serves a Nova setup of SIZE bytes for the rest of the case: the site's own
# with zeros after it (a sparse file), listed in the signed catalog with its
# digest. The setup still runs as the site's does.
serve_big_nova() {
  local size="$1" setup=$work/site/exes/nova_setup.exe
  site_nova_saved=$case_dir/nova_setup.site.exe
  cp "$setup" "$site_nova_saved"
  truncate -s "$size" "$setup"
  publish_with_nova_digest "$(sha256sum <"$setup" | cut -d' ' -f1)"
}

# The size of FILE in bytes; 0 when there is none.
file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Waits up to SECONDS until FILE holds at least BYTES.
wait_for_bytes() {
  local file="$1" bytes="$2" seconds="$3" i
  for i in $(seq $((seconds * 20))); do
    [ "$(file_size "$file")" -ge "$bytes" ] && return 0
    sleep 0.05
  done
  demo_fail "$file did not reach $bytes bytes within $seconds s"
}

# Body bytes nginx sent for GET PATH since MARK, over all those requests.
bytes_sent_since() { # bytes_sent_since MARK PATH
  tail -n +$(($1 + 1)) "$work/nginx/access.log" |
    awk -v path="$2" '$6 == "\"GET" && $7 == path { sum += $10 } END { print sum + 0 }'
}

# The site goes away in the middle of a setup's transfer and stays away while
# the installer tries again: one box says what happened, and the bytes that
# came are kept. Once the site is back, the next INSTALL asks for the rest
# only (a 206), and the setup that runs is the site's, byte for byte.
case_download_resumes_after_site_stops() {
  local port size=$((8 * 1024 * 1024)) kept mark partial=$downloads/.nova_setup.exe.partial
  port=$(cat "$work/port")
  serve_big_nova "$size"
  nginx_changed=1
  demo_start_nginx "$work" "$port" 1m # a second a MiB: the setup takes 8 s
  start_on_products
  xd_install 0
  wait_for_bytes "$partial" $((3 * 1024 * 1024)) 60
  demo_stop_nginx "$work"
  xd_wait_box 60
  xd_shot "$case_dir/given-up-box.png"
  check "one box names the address and the attempts" \
    grep -qF "exes/nova_setup.exe: the site could not be reached (" "$case_dir/cvsetup.log"
  check "...after four attempts" grep -qF "(4 attempts)." "$case_dir/cvsetup.log"
  xd_answer Return
  xd_wait_idle 15
  kept=$(file_size "$partial")
  check "the bytes that came are kept ($kept)" test "$kept" -ge $((2 * 1024 * 1024))
  check "nothing ran" test "$(count_lines "$log" _setup.exe)" -eq 0
  check "no setup of that name is in the downloads folder" no_file "$downloads/nova_setup.exe"
  demo_start_nginx "$work" "$port" 0
  nginx_changed=
  mark=$(access_mark)
  xd_install 0
  xd_wait_line "$log" 'nova_setup.exe: installed' 120
  xd_wait_idle 30
  check "the next INSTALL asked for the rest" requested "$mark" "GET /exes/nova_setup.exe 206"
  check "and fetched no more than the rest plus 1 MiB ($(bytes_sent_since "$mark" /exes/nova_setup.exe) bytes)" \
    test "$(bytes_sent_since "$mark" /exes/nova_setup.exe)" -le $((size - kept + 1024 * 1024))
  check "the setup ran once" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  check "it is the site's, byte for byte" same_file "$downloads/nova_setup.exe" "$work/site/exes/nova_setup.exe"
  check "no partial file or record is left" \
    eval 'no_file "$partial" && no_file "$downloads/.nova_setup.exe.resume"'
  finish_program
}

# The connection drops once in the middle of a transfer (the site restarts at
# once): the same INSTALL goes on by itself, asks for the rest, and runs the
# setup; no box is shown.
case_download_survives_dropped_connection() {
  local port size=$((8 * 1024 * 1024)) mark partial=$downloads/.nova_setup.exe.partial
  port=$(cat "$work/port")
  serve_big_nova "$size"
  nginx_changed=1
  demo_start_nginx "$work" "$port" 2m
  mark=$(access_mark)
  start_on_products
  xd_install 0
  wait_for_bytes "$partial" $((2 * 1024 * 1024)) 60
  demo_stop_nginx "$work"
  demo_start_nginx "$work" "$port" 2m
  xd_wait_line "$log" 'nova_setup.exe: installed' 120
  xd_wait_idle 30
  check "no box was shown" eval '! grep -qF "cvsetup.boxes" "$case_dir/cvsetup.log"'
  check "the rest was asked for" requested "$mark" "GET /exes/nova_setup.exe 206"
  check "the setup ran once" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  check "it is the site's, byte for byte" same_file "$downloads/nova_setup.exe" "$work/site/exes/nova_setup.exe"
  nginx_changed=
  demo_start_nginx "$work" "$port" 0
  finish_program
}

# A setup larger than 2 GiB (mostly zeros) streams to disk: it is verified and
# run, and the installer's resident memory stays below 256 MiB all along.
# Measured in the plain build only: the sanitizers' own memory says nothing of
# the program's.
case_setup_over_2gib_streams() {
  case "$E2E_CXX_FLAGS" in
  *-fsanitize=*) skip "memory is measured in the build without sanitizers" ;;
  esac
  local size=$((2200 * 1024 * 1024)) peak
  serve_big_nova "$size"
  start_on_products
  xd_install 0
  xd_wait_line "$log" 'nova_setup.exe: installed' 600
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$XD_PID/status")
  xd_wait_idle 60
  check "the setup ran" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  check "the installer's peak resident memory was ${peak} KiB, below 256 MiB" test "$peak" -lt $((256 * 1024))
  check "the setup is the site's, byte for byte" same_file "$downloads/nova_setup.exe" "$work/site/exes/nova_setup.exe"
  rm -f "$downloads/nova_setup.exe"
  finish_program
}

# ------------------------------------------------------------ the command line

# Runs the program's command line on the case's prefix with no display.
cli() {
  env -u DISPLAY WINEPREFIX="$prefix" "${DEMO_WINE_ENV[@]}" "$cvsetup" "$@"
}

# The state and installed version of KEY in a "list --json" output FILE, as
# "state|installed".
listed() { # listed FILE KEY
  python3 -c 'import json, sys
rows = {row["key"]: row for row in json.load(open(sys.argv[1]))}
row = rows[sys.argv[2]]
assert set(row) == {"key", "name", "installed", "latest", "state"}
print(row["state"] + "|" + str(row["installed"]))' "$1" "$2"
}

# Without a display: install a program, then list it as current. An unknown
# key is a usage error, and nothing is fetched for it.
case_cli_install_then_list() {
  local rc version
  version=$(demo_catalog_version "$E2E_SOURCE_DIR/demo/site/catalog.txt" nova)
  cli list >"$case_dir/list-before.txt" 2>&1
  rc=0
  cli install nova --yes >"$case_dir/install.out" 2>"$case_dir/install.err" || rc=$?
  check "install nova --yes exits 0 (got $rc)" test "$rc" -eq 0
  check "the setup ran once" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  check "progress went to standard error" grep -qF "Downloading Nova Analyzer" "$case_dir/install.err"
  rc=0
  cli list --json >"$case_dir/list.json" 2>"$case_dir/list.err" || rc=$?
  check "list --json exits 0 (got $rc)" test "$rc" -eq 0
  check "list --json shows nova current at $version" \
    test "$(listed "$case_dir/list.json" nova)" = "current|$version"
  check "and orbit not installed" test "$(listed "$case_dir/list.json" orbit)" = "not installed|None"
  cli list >"$case_dir/list-after.txt" 2>&1
  rc=0
  cli install novva --yes 2>"$case_dir/unknown.err" || rc=$?
  check "an unknown key exits 2 (got $rc)" test "$rc" -eq 2
  check "and says which keys there are" grep -qF "keys: nova orbit" "$case_dir/unknown.err"
}

# An older Nova Analyzer is installed: list shows an upgrade, upgrade --all
# installs the catalog's, and list then shows it current.
case_cli_upgrade_all_installs_newer() {
  local rc version
  version=$(demo_catalog_version "$E2E_SOURCE_DIR/demo/site/catalog.txt" nova)
  mkdir -p "$prefix/drive_c/corvantis/nova"
  demo_build_pe "$prefix/drive_c/corvantis/nova/novaan.exe" 1.0.0.7 "Nova Analyzer"
  cli list --json >"$case_dir/list-before.json"
  check "list shows the older nova with an upgrade" \
    test "$(listed "$case_dir/list-before.json" nova)" = "upgrade|1.0.0.7"
  rc=0
  cli upgrade --all >"$case_dir/upgrade.out" 2>"$case_dir/upgrade.err" || rc=$?
  check "upgrade --all exits 0 (got $rc)" test "$rc" -eq 0
  check "the nova setup ran once" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  check "nothing else was installed" test "$(count_lines "$log" ': installed')" -eq 1
  cli list --json >"$case_dir/list-after.json"
  check "list shows nova current at $version" \
    test "$(listed "$case_dir/list-after.json" nova)" = "current|$version"
}

# Ctrl-C during a download stops it as Cancel does: the command exits 130,
# nothing runs, and what arrived is kept for the next install, which asks for
# the rest only.
case_cli_interrupt_keeps_partial() {
  local port pid rc mark size=$((8 * 1024 * 1024)) partial=$downloads/.nova_setup.exe.partial
  port=$(cat "$work/port")
  serve_big_nova "$size"
  nginx_changed=1
  demo_start_nginx "$work" "$port" 1m
  # Started directly (env runs the program in its own place), so that the
  # signal reaches the program itself, as the terminal's Ctrl-C does.
  env -u DISPLAY WINEPREFIX="$prefix" "${DEMO_WINE_ENV[@]}" "$cvsetup" install nova --yes \
    >"$case_dir/install.out" 2>"$case_dir/install.err" &
  pid=$!
  wait_for_bytes "$partial" $((2 * 1024 * 1024)) 60
  kill -INT "$pid"
  rc=0
  wait "$pid" || rc=$?
  check "Ctrl-C ends the command with 130 (got $rc)" test "$rc" -eq 130
  check "nothing ran" test "$(count_lines "$log" _setup.exe)" -eq 0
  check "what arrived is kept ($(file_size "$partial") bytes)" test "$(file_size "$partial")" -gt 0
  check "no setup of that name is in the downloads folder" no_file "$downloads/nova_setup.exe"
  demo_start_nginx "$work" "$port" 0
  nginx_changed=
  mark=$(access_mark)
  rc=0
  cli install nova --yes >>"$case_dir/install.out" 2>>"$case_dir/install.err" || rc=$?
  check "the next install exits 0 (got $rc)" test "$rc" -eq 0
  check "and asked for the rest only" requested "$mark" "GET /exes/nova_setup.exe 206"
  check "the setup ran once" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
}

# The site is down: list and install exit 3 and say why.
case_cli_site_down_exits_3() {
  local rc
  nginx_changed=1
  demo_stop_nginx "$work"
  rc=0
  cli list 2>"$case_dir/list.err" || rc=$?
  check "list exits 3 (got $rc)" test "$rc" -eq 3
  check "and says the catalog could not be had" grep -qF "catalog of Corvantis programs" "$case_dir/list.err"
  rc=0
  cli install nova --yes 2>"$case_dir/install.err" || rc=$?
  check "install exits 3 (got $rc)" test "$rc" -eq 3
  check "nothing ran" test "$(count_lines "$log" _setup.exe)" -eq 0
}

# The program is built with the demo's catalog key, and acts only on a catalog
# that key verifies. For each way a site can fail to give one (a catalog
# signed by another key, an unsigned one, none at all), INSTALL asks the site
# for the catalog once more, then says why in one box and asks for no setup:
# nothing is downloaded or run. Once the site serves its signed catalog
# again, the next click installs.
case_catalog_refused_downloads_nothing() {
  local mode mark from other=$case_dir/other-key expected
  mkdir -p "$other"
  openssl genpkey -algorithm ed25519 -out "$other/catalog.key" 2>/dev/null
  demo_crlf_catalog "$work" "$E2E_SOURCE_DIR/demo/site/catalog.txt"
  cp "$work/site/exes/cvvers.dat" "$case_dir/cvvers.dat.signed"
  for mode in foreign unsigned missing; do
    case "$mode" in
    foreign)
      "$cvcatalog" pack "$work/catalog.crlf.txt" "$work/site/exes/cvvers.dat" --sign "$other/catalog.key"
      expected="is signed by an unknown key"
      ;;
    unsigned)
      "$cvcatalog" pack "$work/catalog.crlf.txt" "$work/site/exes/cvvers.dat"
      expected="is not signed, so its files cannot be checked"
      ;;
    missing)
      rm -f "$work/site/exes/cvvers.dat"
      expected="could not get the catalog of Corvantis programs"
      ;;
    esac
    mark=$(access_mark)
    from=$(($(wc -l <"$case_dir/cvsetup.log" 2>/dev/null || echo 0) + 1))
    start_on_products
    xd_shot "$case_dir/$mode-no-versions.png"
    xd_install 0
    xd_wait_box 60
    xd_shot "$case_dir/$mode-box.png"
    xd_answer Return
    xd_wait_idle 15
    check "$mode: one box says why: \"$expected\"" \
      eval 'tail -n +"$from" "$case_dir/cvsetup.log" | grep -F "$expected" | grep -qF "Nothing was downloaded."'
    check "$mode: only that box (no \"download failed.\")" \
      eval '! tail -n +"$from" "$case_dir/cvsetup.log" | grep -qF "download failed."'
    check "$mode: INSTALL asked for the catalog again" \
      test "$(requests_since "$mark" | grep -c '^GET /exes/cvvers.dat?webinstall ')" -eq 2
    check "$mode: no setup was asked of the site" not_requested "$mark" nova_setup.exe
    check "$mode: nothing was downloaded or run" \
      eval 'no_file "$downloads/nova_setup.exe" && test "$(count_lines "$log" nova_setup.exe)" -eq 0'
    [ "$mode" = missing ] || finish_program
  done
  # The site comes back: the same window installs at the next click.
  cp "$case_dir/cvvers.dat.signed" "$work/site/exes/cvvers.dat"
  mark=$(access_mark)
  xd_install 0
  xd_wait_line "$log" 'nova_setup.exe: installed' 60
  xd_wait_idle 30
  check "back online: the catalog, then the setup were fetched" \
    eval 'requested "$mark" "GET /exes/cvvers.dat?webinstall 200" && requested "$mark" "GET /exes/nova_setup.exe 200"'
  check "back online: the setup ran" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  finish_program
}

# Answers the refusal box of an INSTALL of Nova Analyzer, then checks that
# nothing of its setup was asked of the site since MARK, downloaded or run.
refused_nova_fetched_nothing() {
  local mark="$1"
  xd_answer Return
  xd_wait_idle 15
  check "the setup was not asked of the site" not_requested "$mark" nova_setup.exe
  check "nothing was downloaded or run" \
    eval 'no_file "$downloads/nova_setup.exe" && test "$(count_lines "$log" nova_setup.exe)" -eq 0'
}

# A signed catalog that lists no digest for the Nova setup: the setup is not
# asked of the site and not run, and the box says why.
case_catalog_without_digest_not_run() {
  local mark
  publish_with_nova_digest ""
  mark=$(access_mark)
  start_on_products
  xd_install 0
  xd_wait_box 60
  xd_shot "$case_dir/no-digest-box.png"
  check "the box says the catalog lists no checksum for the setup" \
    grep -qF "lists no checksum for nova_setup.exe" "$case_dir/cvsetup.log"
  refused_nova_fetched_nothing "$mark"
  finish_program
}

# Rollback: once the site's catalog was accepted, a catalog the site serves
# afterwards that was issued earlier is refused, although the demo key signed
# it: INSTALL asks for no setup and runs none. The time accepted is kept in
# the state folder, readable only by the user.
case_older_catalog_refused() {
  local mark memory=$XDG_STATE_HOME/cvsetup/catalogs
  start_on_products
  finish_program
  check "the accepted catalog's issue time is kept, mode 0600" \
    eval 'test -f "$memory" && test "$(stat -c %a "$memory")" = 600 && grep -q "https://127.0.0.1:" "$memory"'
  demo_crlf_catalog "$work" "$E2E_SOURCE_DIR/demo/site/catalog.txt"
  "$cvcatalog" make "$work/catalog.crlf.txt" "$work/site/exes" "$work/site/exes/cvvers.dat" \
    --sign "$work/key/catalog.key" --issued "$(date -u -d '-1 day' +%Y-%m-%dT%H:%M:%SZ)"
  mark=$(access_mark)
  start_on_products
  xd_install 0
  xd_wait_box 60
  xd_shot "$case_dir/older-box.png"
  check "the box says the catalog is older than the one already seen" \
    grep -qF "which is older than the catalog already seen" "$case_dir/cvsetup.log"
  refused_nova_fetched_nothing "$mark"
  finish_program
}

# A FIFO planted where the program keeps wine's log: opening it must not block
# the installer. The setup still runs, and the FIFO is left as it was.
case_wine_log_fifo_never_hangs() {
  rm -f "$prefix/cvsetup-wine.log"
  mkfifo "$prefix/cvsetup-wine.log"
  start_on_products
  xd_install 0
  xd_wait_line "$log" 'nova_setup.exe: installed' 60
  xd_wait_idle 30
  check "the setup ran" test "$(count_lines "$log" 'nova_setup.exe: installed')" -eq 1
  check "the FIFO is still a FIFO" test -p "$prefix/cvsetup-wine.log"
  finish_program
}

# A file in the downloads folder that is named like the Nova setup and counts
# as current (the site's size, and the catalog names its version text, which
# for a file without a version resource is its date) but is no Windows
# program: a shell script. The installer does not run it, and one box says so.
case_non_windows_copy_not_run() {
  local copy=$downloads/nova_setup.exe ran=$case_dir/script-ran size have version
  size=$(stat -c %s "$work/site/exes/nova_setup.exe")
  mkdir -p "$downloads"
  {
    printf '#!/bin/sh\n'
    printf 'echo ran >"%s"\n' "$ran"
    printf 'echo "nova_setup.exe: installed by a shell script" >>"%s"\n' "$log"
    printf 'exit 0\n'
  } >"$copy"
  have=$(stat -c %s "$copy")
  printf '#%*s\n' $((size - have - 2)) '' | tr ' ' . >>"$copy"
  version=$(WINEPREFIX="$prefix" "$E2E_FILEVERSION" 'c:\users\public\documents\corvantis\downloads\nova_setup.exe')
  check "the copy has the site's size ($size bytes) and a date for its version ($version)" \
    eval 'test "$(stat -c %s "$copy")" -eq "$size" && [[ "$version" == "date: "* ]]'
  # The signed catalog names that version and lists the script's own digest,
  # as a catalog of a site whose maker published the wrong file would: only
  # the mark of a Windows program is left to stop it.
  {
    awk -F, -v OFS=, -v version="$version" '/^nova=/ { $2 = version } { print }' \
      "$E2E_SOURCE_DIR/demo/site/catalog.txt" | sed -e 's/\r$//' -e 's/$/\r/'
    printf '[SHA256]\r\nnova_setup.exe=%s\r\n' "$(sha256sum <"$copy" | cut -d' ' -f1)"
  } >"$case_dir/catalog.txt"
  demo_pack_catalog "$work" "$case_dir/catalog.txt" "$cvcatalog"
  local mark
  mark=$(access_mark)
  start_on_products
  xd_install 0
  xd_wait_box 60
  xd_shot "$case_dir/not-windows-box.png"
  check "a box says the copy is not a Windows program" \
    grep -qF 'nova_setup.exe is not a Windows program; it was not run.' "$case_dir/cvsetup.log"
  xd_answer Return
  xd_wait_idle 30
  check "no second box (\"download failed.\")" eval '! grep -qF "download failed." "$case_dir/cvsetup.log"'
  check "the copy counted as current: only sized on the site, not fetched" \
    eval 'requested "$mark" "HEAD /exes/nova_setup.exe 200" && not_requested "$mark" "GET /exes/nova_setup.exe"'
  check "the script did not run" eval 'no_file "$ran" && test "$(count_lines "$log" nova_setup.exe)" -eq 0'
  check "nothing was installed" no_file "$prefix/drive_c/corvantis/nova"
  finish_program
}

# Stacking order of the top-level windows, top first (as xwininfo lists them).
stacking() { xwininfo -root -children | awk '/^ +0x/ { print $1 }'; }
above() { # above A B: window A is stacked above window B
  local order
  order=$(stacking)
  local a b
  a=$(printf '%s\n' "$order" | grep -nx "$(printf '0x%x' "$1")" | cut -d: -f1)
  b=$(printf '%s\n' "$order" | grep -nx "$(printf '0x%x' "$2")" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}

# A second start of the same program file raises the first copy's window and
# ends; a copy stored elsewhere runs side by side.
case_second_start_raises_first() {
  start_on_products
  local first_pid=$XD_PID first_main=$XD_MAIN
  mkdir -p "$case_dir/elsewhere"
  cp "$cvsetup" "$case_dir/elsewhere/cvsetup"
  xd_start_program "$case_dir" "$case_dir/elsewhere/cvsetup"
  xd_wait_main 60
  local other_pid=$XD_PID other_main=$XD_MAIN
  check "a copy in another folder runs with its own window" test "$other_main" != "$first_main"
  check "the other copy's window is on top" above "$other_main" "$first_main"

  xd_start_program "$case_dir" "$cvsetup"
  local rc=0
  xd_wait_exit 30 || rc=$?
  check "the second start of the same file ends at once with status 0 (got $rc)" test "$rc" -eq 0
  sleep 0.5
  check "the first copy's window is raised above the other" above "$first_main" "$other_main"
  check "no third main window appeared" \
    test "$(xdotool search --onlyvisible --name "^$XD_TITLE" | wc -l)" -eq 2

  # Both windows lie on the same spot: the one on top is closed first.
  XD_PID=$first_pid XD_MAIN=$first_main
  finish_program
  XD_PID=$other_pid XD_MAIN=$other_main
  finish_program
}

case "$what" in
setup) do_setup ;;
cleanup) do_cleanup ;;
*)
  declare -F "case_$what" >/dev/null || {
    echo "unknown e2e case $what"
    exit 64
  }
  case_begin
  echo "== $what"
  "case_$what"
  ;;
esac
