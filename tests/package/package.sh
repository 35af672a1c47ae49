#!/usr/bin/env bash
# The program as it is shipped: a signed build made here with a catalog key
# made at test time (the test build's compiler settings, the maker's site,
# no tests), installed into a scratch root and validated, packed by CPack into
# the Debian package, which lintian must pass without an error or a warning,
# and started from the unpacked package: --version with no display names the
# key, and the window comes up on a virtual display. The package's bash
# completion offers the product table's keys, its manual page names them, and
# its changelog is for this version. Also: scripts/package without a key
# refuses, and builds nothing.
#
#   package.sh SOURCE_DIR CONFIG WORK_DIR VERSION CMAKE CPACK
#
# CONFIG is the e2e-config.sh of the test build (generator and compiler
# settings); everything is made afresh in WORK_DIR. Exit status 77 marks the
# test skipped (the reason is printed).
set -euo pipefail

source_dir=$1
config=$2
work=$3
version=$4
cmake=$5
cpack=$6

# shellcheck disable=SC1090
source "$config"
# shellcheck source=demo/lib.sh
source "$source_dir/demo/lib.sh"
# shellcheck source=demo/xdrive.sh
source "$source_dir/demo/xdrive.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}

for need in desktop-file-validate:desktop-file-utils appstreamcli:appstream dpkg-deb:dpkg \
  dpkg-shlibdeps:dpkg-dev objdump:binutils lintian:lintian Xvfb:xvfb xdotool:xdotool xprop:x11-utils; do
  command -v "${need%%:*}" >/dev/null 2>&1 || skip "${need%%:*} is not installed (Debian package ${need#*:})"
done

# shellcheck source=tests/check.sh
source "$source_dir/tests/check.sh"

runtime_dir=
finish() {
  local rc=$?
  xd_stop_program
  xd_stop_xvfb
  [ -z "$runtime_dir" ] || rm -rf "$runtime_dir"
  if [ "$rc" -eq 0 ] && [ "$failures" -gt 0 ]; then
    rc=1
  fi
  exit "$rc"
}
trap finish EXIT

rm -rf "$work"
mkdir -p "$work"

# ------------------------------------------------------------ refusal

# No key and no --unsigned: scripts/package says how to give one, and stops
# before it installs or builds anything.
echo "== scripts/package without a key"
refusal_rc=0
env -u CVSETUP_CATALOG_KEY "$source_dir/scripts/package" >"$work/refusal.out" 2>&1 || refusal_rc=$?
cat "$work/refusal.out"
check "scripts/package without a key exits 2 (got $refusal_rc)" test "$refusal_rc" -eq 2
check "it says how to give a key, or to ask for --unsigned" \
  eval 'grep -qF "CVSETUP_CATALOG_KEY=" "$work/refusal.out" && grep -qF -- "--unsigned" "$work/refusal.out"'
check "it built nothing" eval '! grep -q "^==" "$work/refusal.out"'

# ------------------------------------------------------------ signed build

key=$work/key
mkdir -p "$key"
(
  umask 077
  openssl genpkey -algorithm ed25519 -out "$key/catalog.key" 2>/dev/null
  openssl pkey -in "$key/catalog.key" -pubout -out "$key/catalog.pub"
)
fingerprint=$(openssl pkey -pubin -in "$key/catalog.pub" -outform DER | tail -c 32 | sha256sum | cut -d' ' -f1)
build=$work/build
echo "== signed build in $build (key $fingerprint)"
"$cmake" -S "$source_dir" -B "$build" -G "$E2E_GENERATOR" -DCMAKE_MAKE_PROGRAM="$E2E_MAKE_PROGRAM" \
  -DCMAKE_BUILD_TYPE="$E2E_BUILD_TYPE" \
  -DCMAKE_C_COMPILER="$E2E_C_COMPILER" -DCMAKE_CXX_COMPILER="$E2E_CXX_COMPILER" \
  -DCMAKE_C_FLAGS="$E2E_C_FLAGS" -DCMAKE_CXX_FLAGS="$E2E_CXX_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$E2E_EXE_LINKER_FLAGS" \
  -DCVSETUP_BUILD_TESTS=OFF -DCVSETUP_CATALOG_KEY="$key/catalog.pub" >"$work/build.log" 2>&1 &&
  "$cmake" --build "$build" -j "$(nproc)" >>"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log"
  exit 1
}

# ------------------------------------------------------------ installed tree

root=$work/root
share=$root/usr/share
echo "== cmake --install $build (DESTDIR $root, prefix /usr)"
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  exit 1
}

desktop=$share/applications/cvsetup.desktop
entry() { sed -n "s/^$1=//p" "$desktop" | head -n1; }

# "WIDTHxHEIGHT" of a PNG file, from its header; empty for anything else.
png_size() {
  [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
                                                      $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

# The icon the entry names, in every size folder of the hicolor theme, each
# file as large as its folder says; 48 to 256 pixels must be there.
icon_sizes_right() {
  local icon="$1" file size sizes=" "
  for file in "$share"/icons/hicolor/*/apps/"$icon".png; do
    [ -f "$file" ] || continue
    size=$(basename "$(dirname "$(dirname "$file")")")
    [ "$(png_size "$file")" = "$size" ] || {
      echo "       $file is $(png_size "$file"), not $size"
      return 1
    }
    sizes+="$size "
  done
  echo "       icon sizes:$sizes"
  for size in 48x48 64x64 128x128 256x256; do
    [[ "$sizes" == *" $size "* ]] || return 1
  done
}

echo "== desktop-file-validate $desktop"
check "the desktop entry validates" desktop-file-validate "$desktop"
exec_program=$(entry Exec)
exec_program=${exec_program%% *}
check "its Exec program ($exec_program) is installed in bin/" test -x "$root/usr/bin/$exec_program"
check "its Icon ($(entry Icon)) is installed in the hicolor sizes" icon_sizes_right "$(entry Icon)"

metainfos=()
for file in "$share"/metainfo/*.metainfo.xml; do
  [ -f "$file" ] && metainfos+=("$file")
done
[ ${#metainfos[@]} -eq 1 ] || {
  echo "expected one AppStream metainfo file in $share/metainfo, found ${#metainfos[@]}"
  exit 1
}
metainfo=${metainfos[0]}
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo" | head -n1)
newest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n1 | sed 's/.*version="//; s/"$//')
echo "== appstreamcli validate --no-net $metainfo"
check "the metainfo validates" appstreamcli validate --no-net "$metainfo"
echo "== appstreamcli validate-tree --no-net $root"
check "the installed tree validates (the launchable's desktop entry is found)" \
  appstreamcli validate-tree --no-net "$root"
check "the metainfo file is named after its id ($id)" test "$(basename "$metainfo")" = "$id.metainfo.xml"
check "the newest release of the metainfo ($newest) is this version ($version)" test "$newest" = "$version"

# ------------------------------------------------------------------ package

echo "== cpack --config $build/CPackConfig.cmake"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
debs=()
for file in "$work"/cpack/*.deb; do
  [ -f "$file" ] && debs+=("$file")
done
[ ${#debs[@]} -eq 1 ] || {
  cat "$work/cpack.log"
  echo "expected one Debian package in $work/cpack, found ${#debs[@]}"
  exit 1
}
deb=${debs[0]}
echo "== dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
# Whether control field FIELD relates to package NAME (any version, any
# alternative).
relates() {
  field "$1" | sed 's/[,|]/\n/g' | sed 's/(.*//; s/:.*//; s/[[:space:]]//g' | grep -qxF "$2"
}
# Whether Depends names a package that holds the library SONAME.
depends_on_library() {
  local soname="$1" owners owner
  owners=$(dpkg -S "*/$soname" 2>/dev/null | grep -v '^diversion' | sed 's/: .*//' | tr ',' '\n' |
    sed 's/:.*//; s/[[:space:]]//g' | sort -u)
  for owner in $owners; do
    relates Depends "$owner" && return 0
  done
  echo "       $soname is held by: ${owners:-no package}"
  return 1
}
same_tree() {
  diff <(cd "$1" && find . | sort) <(cd "$2" && find . | sort)
}

check "Package is cvsetup" test "$(field Package)" = cvsetup
check "Version is $version" test "$(field Version)" = "$version"
check "wine is recommended" relates Recommends wine
mapfile -t needed < <(objdump -p "$root/usr/bin/cvsetup" | awk '$1 == "NEEDED" { print $2 }')
check "the program needs shared libraries (${#needed[@]})" test ${#needed[@]} -gt 0
for soname in "${needed[@]}"; do
  check "Depends names the package of $soname" depends_on_library "$soname"
done

unpacked=$work/unpacked
dpkg -x "$deb" "$unpacked"
check "the package holds exactly what cmake --install installs" same_tree "$root" "$unpacked"

echo "== lintian $(basename "$deb")"
lintian_rc=0
lintian --fail-on none --display-info "$deb" >"$work/lintian.out" 2>&1 || lintian_rc=$?
cat "$work/lintian.out"
check "lintian ran (exit $lintian_rc)" test "$lintian_rc" -eq 0
check "lintian reports no error and no warning" eval '! grep -E "^[EW]: " "$work/lintian.out"'

# The product keys as the installer's product table has them, against what
# the completion offers and the manual page names.
keys=$("$build/tools/cvcatalog/cvcatalog" products | cut -d'|' -f2 | sort) || keys=
if [ -z "$keys" ]; then
  echo "cvcatalog products printed no product table"
  exit 1
fi
# What the package's completion offers for the words given, one per line, as
# bash calls the function it registers for cvsetup.
complete_words() {
  bash -c 'source "$1" && shift &&
    handler=$(complete -p cvsetup | sed -n "s/.* -F \([^ ]*\) .*/\1/p") && [ -n "$handler" ] &&
    COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && "$handler" && printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$unpacked/usr/share/bash-completion/completions/cvsetup" "$@"
}
offered=$(complete_words cvsetup install '' | sort) || offered=
check "the completion offers after install exactly the product table's keys (${offered//$'\n'/ })" \
  test "$offered" = "$keys"
offered=$(complete_words cvsetup install n) || offered=
check "the completion completes 'cvsetup install n' with nova" grep -qx nova <<<"$offered"
zcat "$unpacked/usr/share/man/man1/cvsetup.1.gz" >"$work/cvsetup.1"
man_names_keys() {
  local key named=0
  for key in $keys; do
    grep -qF "\fB$key\fR" "$work/cvsetup.1" || {
      echo "       the manual page does not name $key"
      named=1
    }
  done
  return $named
}
check "the manual page names every product key" man_names_keys
zcat "$unpacked/usr/share/doc/cvsetup/changelog.gz" >"$work/changelog"
entry=$(dpkg-parsechangelog -l "$work/changelog" -S Version)/$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer) || true
check "the changelog's entry ($entry) is for this version by the package's Maintainer" \
  test "$entry" = "$version/$(field Maintainer)"

# --version needs no display and names the compiled-in key by its fingerprint.
version_rc=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$unpacked/usr/bin/cvsetup" --version \
  >"$work/version.out" 2>&1 || version_rc=$?
echo "== cvsetup --version"
cat "$work/version.out"
check "--version exits 0 with no display (got $version_rc)" test "$version_rc" -eq 0
check "--version prints the program's version" test "$(head -n1 "$work/version.out")" = "cvsetup $version"
check "--version names the test key" \
  test "$(sed -n 2p "$work/version.out")" = "catalog key: ed25519 $fingerprint"

# ------------------------------------------------- the program from the package

# The program's own folders: an empty Wine prefix, a home, and a runtime
# folder for its single-instance lock and socket (0700, from mktemp; short, as
# a socket's name is limited to 107 bytes). Its compiled-in site is not
# reachable from here: the window comes up once the catalog request fails.
run=$work/run
mkdir -p "$run/prefix" "$run/home"
runtime_dir=$(mktemp -d /tmp/cvpkg.XXXXXX)
export XDG_RUNTIME_DIR=$runtime_dir HOME=$run/home ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
echo "== $unpacked/usr/bin/cvsetup on Xvfb"
xd_start_xvfb "$run"
started=$(date +%s)
xd_start_program "$run" "$unpacked/usr/bin/cvsetup"
if xd_wait_main 90; then
  check "the main window came up (after $(($(date +%s) - started)) s)" true
  xd_shot "$run/main.png" || true
  wm_class=$(xprop -id "$XD_MAIN" WM_CLASS | sed -n 's/^WM_CLASS([^)]*) = "\([^"]*\)".*/\1/p')
  check "the window's class ($wm_class) is the entry's StartupWMClass" test "$wm_class" = "$(entry StartupWMClass)"
else
  check "the main window came up within 90 s" false
  echo "program output ($run/cvsetup.log):"
  tail -n 30 "$run/cvsetup.log" || true
fi
