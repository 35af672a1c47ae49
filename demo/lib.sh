# Building blocks of the demo, shared by scripts/demo and the end-to-end tests
# (tests/e2e). Source it from bash; every function takes the folders it works
# in as arguments and writes nothing outside them.
#
#   demo_make_ca      WORK                    CA and loopback server certificate
#   demo_make_key     WORK                    the Ed25519 key pair that signs the catalog
#   demo_build_pe     OUT VERSION DESCRIPTION a Windows program file with a version resource
#   demo_build_setup  OUT SOURCE SETUP NAME VERSION FOLDER PROGRAM [PAYLOAD_KB [CARRIED [CPU]]]
#                                             a setup program built from demo/setups
#   demo_products     CVCATALOG               the installer's products, as the demo's setups
#                                             take them
#   demo_make_site    WORK CATALOG CVCATALOG [PAYLOAD_KB]   the web site in WORK/site
#   demo_publish_catalog WORK CATALOG CVCATALOG  its catalog, made by cvcatalog make from
#                                             the site's setups (versions, digests, signature)
#   demo_pack_catalog WORK CATALOG CVCATALOG  a catalog text packed and signed as it stands
#   demo_pick_port    PORT...                 first free loopback port of a list
#   demo_start_nginx  WORK PORT [RATE]        nginx serving WORK/site on 127.0.0.1:PORT
#   demo_stop_nginx   WORK                    stops that nginx
#   demo_check_site   WORK PORT               HEAD size, catalog, 404 with curl
#   demo_boot_prefix  PREFIX                  a new Wine prefix made by wineboot
#   demo_make_prefix  WORK [BASE]             demo Wine prefix WORK/prefix (a copy of BASE, else
#                                             booted) and flash drive WORK/flash
#   demo_stop_wine    PREFIX                  ends the wineserver of a prefix and its programs

DEMO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Versions of the Zenith Classic program file: installed in the demo prefix,
# and the fixed build the site offers.
DEMO_ZENITH_OLD=3.55.20.0
DEMO_ZENITH_FIXED=3.55.21.0

# Wine as the demo runs it: quiet, without the prompts to install Mono and
# Gecko, and without menu entries or file associations for the user's desktop.
DEMO_WINE_ENV=(WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")

demo_say() { echo "demo: $*"; }
demo_fail() {
  echo "demo: $*" >&2
  return 1
}

# CA and a server certificate for 127.0.0.1 and localhost in WORK/ca. Both
# are kept while they exist, so that builds which name the CA file stay valid.
demo_make_ca() {
  local ca="$1/ca"
  mkdir -p "$ca"
  if [ -s "$ca/ca.pem" ] && [ -s "$ca/server.pem" ] && [ -s "$ca/server.key" ] &&
    openssl verify -CAfile "$ca/ca.pem" "$ca/server.pem" >/dev/null 2>&1 &&
    openssl x509 -checkend 86400 -noout -in "$ca/server.pem" >/dev/null 2>&1; then
    return 0
  fi
  (
    umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
      -keyout "$ca/ca.key" -out "$ca/ca.pem" \
      -subj "/O=Corvantis demo/CN=Corvantis demo CA" \
      -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -sha256 \
      -keyout "$ca/server.key" -out "$ca/server.csr" \
      -subj "/O=Corvantis demo/CN=127.0.0.1" 2>/dev/null
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
      "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1,DNS:localhost" >"$ca/server.ext"
    openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" \
      -CAcreateserial -days 825 -sha256 -extfile "$ca/server.ext" -out "$ca/server.pem" 2>/dev/null
  ) || demo_fail "openssl could not make the demo certificates in $ca" || return 1
  chmod 644 "$ca/ca.pem" "$ca/server.pem"
  rm -f "$ca/server.csr" "$ca/server.ext"
}

# The Ed25519 key pair that signs the demo catalogs: WORK/key/catalog.key
# (private) and catalog.pub, which demo and test builds compile in. Kept while
# it exists, so that builds which name it stay valid.
demo_make_key() {
  local key="$1/key"
  if openssl pkey -in "$key/catalog.key" -noout 2>/dev/null &&
    openssl pkey -pubin -in "$key/catalog.pub" -noout 2>/dev/null; then
    return 0
  fi
  mkdir -p "$key"
  (
    umask 077
    openssl genpkey -algorithm ed25519 -out "$key/catalog.key" &&
      openssl pkey -in "$key/catalog.key" -pubout -out "$key/catalog.pub"
  ) || demo_fail "openssl could not make the catalog key in $key" || return 1
  chmod 644 "$key/catalog.pub"
}

# A small Windows program file (PE32+) carrying a version resource with the
# fixed file version VERSION (four numbers).
demo_build_pe() {
  local out="$1" version="$2" description="$3"
  local v1 v2 v3 v4
  IFS=. read -r v1 v2 v3 v4 <<<"$version"
  local tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/cvdemo-pe.XXXXXX")
  sed -e "s/@V1@/$v1/g" -e "s/@V2@/$v2/g" -e "s/@V3@/$v3/g" -e "s/@V4@/$v4/g" \
    -e "s/@DESCRIPTION@/$description/g" "$DEMO_DIR/pe/version.rc.in" >"$tmp/version.rc"
  if ! x86_64-w64-mingw32-windres --preprocessor=cat -O coff -o "$tmp/version.o" "$tmp/version.rc" ||
    ! x86_64-w64-mingw32-as -o "$tmp/entry.o" "$DEMO_DIR/pe/entry.s" ||
    ! x86_64-w64-mingw32-ld -e _start -s --subsystem console -o "$out" "$tmp/entry.o" "$tmp/version.o"; then
    rm -rf "$tmp"
    demo_fail "could not build $out (needs binutils-mingw-w64-x86-64)"
    return 1
  fi
  rm -rf "$tmp"
}

# The catalog version of KEY in a catalog text file.
demo_catalog_version() {
  local catalog="$1" key="$2"
  tr -d '\r' <"$catalog" | awk -F'[=,]' -v k="$key" 'NR > 1 && $1 == k { v = $3 } END { print v }'
}

# The payload a setup carries after its program image: KB kilobytes of lines
# naming the setup. The setups never read it; it gives them the size of a
# real setup, so that a download takes a visible moment at a limited rate.
demo_payload() {
  local setup="$1" kb="$2"
  awk -v setup="$setup" -v kb="$kb" 'BEGIN {
    line = sprintf("%-63s", "payload of " setup " (data of the demo setup)")
    for (i = 0; i < kb * 16; i++) print line
  }'
}

# Builds a setup program (console, no C runtime) from demo/setups/SOURCE.c
# for one product, with a version resource whose file version is VERSION (four
# numbers: the catalog's version of the product), and appends PAYLOAD_KB
# kilobytes of payload. CARRIED names a file the setup carries as its resource
# 101 (the Zenith Classic program file). CPU is x86_64 (a PE32+, the default)
# or i686 (a 32-bit PE32, as most real setups are; Wine runs it only with its
# 32-bit side, wine32). Without the i686 compiler the setup is built as
# x86_64, with a warning.
demo_build_setup() {
  local out="$1" source="$2" setup="$3" name="$4" version="$5" folder="$6" program="$7"
  local payload_kb="${8:-16}" carried="${9:-}" cpu="${10:-x86_64}"
  local entry=SetupMain
  case "$cpu" in
  x86_64) ;;
  i686)
    if command -v i686-w64-mingw32-gcc >/dev/null 2>&1 &&
      command -v i686-w64-mingw32-windres >/dev/null 2>&1; then
      entry=_SetupMain # 32-bit symbols carry a leading underscore
    else
      echo "demo: warning: $setup is built as a 64-bit program: i686-w64-mingw32-gcc is not installed (scripts/deps installs gcc-mingw-w64-i686)" >&2
      cpu=x86_64
    fi
    ;;
  *) demo_fail "$setup: unknown CPU '$cpu' (x86_64 or i686)" || return 1 ;;
  esac
  [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    demo_fail "$setup: the version '$version' is not four numbers" || return 1
  local v1 v2 v3 v4 tmp
  IFS=. read -r v1 v2 v3 v4 <<<"$version"
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/cvdemo-setup.XXXXXX")
  sed -e "s/@V1@/$v1/g" -e "s/@V2@/$v2/g" -e "s/@V3@/$v3/g" -e "s/@V4@/$v4/g" \
    -e "s/@DESCRIPTION@/$name Setup/g" "$DEMO_DIR/pe/version.rc.in" >"$tmp/setup.rc"
  if [ -n "$carried" ]; then
    printf '101 RCDATA "%s"\n' "$carried" >>"$tmp/setup.rc"
  fi
  local cflags=(-Os -s -Wall -Wextra -ffreestanding -fno-asynchronous-unwind-tables
    -nostdlib -static-libgcc -mconsole -e "$entry")
  if ! "$cpu-w64-mingw32-windres" --preprocessor=cat -O coff -o "$tmp/setup.o" "$tmp/setup.rc" ||
    ! "$cpu-w64-mingw32-gcc" "${cflags[@]}" \
      -DSETUP_FILE="\"$setup\"" -DSETUP_NAME="\"$name\"" -DSETUP_VERSION="\"$version\"" \
      -DSETUP_FOLDER="\"$folder\"" -DSETUP_PROGRAM="\"$program\"" \
      -o "$tmp/setup.exe" "$DEMO_DIR/setups/$source.c" "$tmp/setup.o" -lkernel32 -lgcc; then
    rm -rf "$tmp"
    demo_fail "could not build $setup from demo/setups/$source.c (needs gcc-mingw-w64-${cpu//_/-})"
    return 1
  fi
  demo_payload "$setup" "$payload_kb" >>"$tmp/setup.exe"
  mv "$tmp/setup.exe" "$out"
  rm -rf "$tmp"
}

# The installer's own product table, as "CVCATALOG products" prints it, in
# the form the demo's setups are built from: one line per product in slot
# order, "key|setup file|display name|folder|program file". The folder is the
# last part of the product's install folder ("nova\" gives nova, "c:\mq\"
# gives mq, the menu's empty one nothing): the demo's setups install below
# c:\corvantis.
demo_products() {
  local cvcatalog="$1" table key name program setup folder rows=0
  table=$("$cvcatalog" products) || demo_fail "$cvcatalog could not print the product table" ||
    return 1
  # slot|key|display name|program file|site folder|setup file|install folder|...
  while IFS='|' read -r _ key name program _ setup folder _; do
    folder=${folder%\\}
    folder=${folder##*\\}
    printf '%s|%s|%s|%s|%s\n' "$key" "$setup" "$name" "$folder" "$program"
    rows=$((rows + 1))
  done <<<"$table"
  [ "$rows" -eq 7 ] || demo_fail "$cvcatalog products printed $rows products, not 7"
}

# The catalog text with CR LF line ends (the publisher's tool takes a text
# byte for byte), in WORK/catalog.crlf.txt.
demo_crlf_catalog() {
  local work="$1" catalog="$2"
  sed -e 's/\r$//' -e 's/$/\r/' "$catalog" >"$work/catalog.crlf.txt"
}

# Publishes the site's catalog as its maker does: cvcatalog make takes each
# product's version from its setup in WORK/site/exes, lists every setup's and
# zenith.exe's SHA-256 digest, signs with the demo key and packs the result
# into WORK/site/exes/cvvers.dat.
demo_publish_catalog() {
  local work="$1" catalog="$2" cvcatalog="$3"
  demo_crlf_catalog "$work" "$catalog"
  "$cvcatalog" make "$work/catalog.crlf.txt" "$work/site/exes" "$work/site/exes/cvvers.dat" \
    --sign "$work/key/catalog.key" ||
    demo_fail "cvcatalog could not make the catalog of $work/site from $catalog"
}

# Packs a catalog text as it stands (no versions or digests are taken from the
# setups) into WORK/site/exes/cvvers.dat, signed with the demo key.
demo_pack_catalog() {
  local work="$1" catalog="$2" cvcatalog="$3"
  demo_crlf_catalog "$work" "$catalog"
  "$cvcatalog" pack "$work/catalog.crlf.txt" "$work/site/exes/cvvers.dat.new" \
    --sign "$work/key/catalog.key" &&
    mv "$work/site/exes/cvvers.dat.new" "$work/site/exes/cvvers.dat" ||
    demo_fail "cvcatalog could not pack $catalog"
}

# The demo web site in WORK/site: the seven setup programs (each with the
# catalog's version of its product in its version resource, and PAYLOAD_KB
# kilobytes of payload; Orbit Sets' is a 32-bit program, the others 64-bit),
# the fixed zenith.exe, the catalog published from them, the founder's page
# and the 404 page.
demo_make_site() {
  local work="$1" catalog="$2" cvcatalog="$3" payload_kb="${4:-16}"
  local site="$work/site"
  rm -rf "$site"
  mkdir -p "$site/exes"
  cp "$DEMO_DIR/site/founder-bio.htm" "$DEMO_DIR/site/404.html" "$site/"

  demo_build_pe "$work/zenith-old.exe" "$DEMO_ZENITH_OLD" "Zenith Classic" || return 1
  demo_build_pe "$site/exes/zenith.exe" "$DEMO_ZENITH_FIXED" "Zenith Classic" || return 1

  local products key setup name folder program version source carried cpu
  products=$(demo_products "$cvcatalog") || return 1
  # The rows come on descriptor 3, so that nothing the loop runs reads them.
  while IFS='|' read -r key setup name folder program <&3; do
    version=$(demo_catalog_version "$catalog" "$key")
    carried=
    cpu=x86_64
    case "$key" in
    zenith) source=zenith355 carried=$work/zenith-old.exe ;;
    *)
      # The program file the setup installs, with the setup's version.
      source=product carried=$work/programs/$program
      mkdir -p "$work/programs"
      demo_build_pe "$carried" "$version" "$name" || return 1
      [ "$key" != mqmenu ] || source=mqmupg
      [ "$key" != orbit ] || cpu=i686
      ;;
    esac
    demo_build_setup "$site/exes/$setup" "$source" "$setup" "$name" "$version" "$folder" \
      "$program" "$payload_kb" "$carried" "$cpu" || return 1
  done 3<<<"$products"
  demo_publish_catalog "$work" "$catalog" "$cvcatalog" || return 1
  chmod -R a+rX "$site"
}

demo_port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The first port of the list that nothing listens on (empty entries are
# passed over).
demo_pick_port() {
  local p
  for p in "$@"; do
    [ -n "$p" ] || continue
    if ! demo_port_in_use "$p"; then
      echo "$p"
      return 0
    fi
  done
  demo_fail "no free loopback port found"
}

# Whether the pid file names a live nginx that runs our configuration.
demo_nginx_pid() {
  local work="$1" pid
  pid=$(cat "$work/nginx/nginx.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$work/nginx/nginx.conf" || return 1
  echo "$pid"
}

demo_stop_nginx() {
  local work="$1" pid i
  pid=$(demo_nginx_pid "$work") || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    [ -d "/proc/$pid" ] || break
    sleep 0.1
  done
  if [ -d "/proc/$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$work/nginx/nginx.pid"
}

# Starts nginx in the background on 127.0.0.1:PORT serving WORK/site and waits
# until it answers. RATE limits the setup files' transfer (nginx syntax, 0 for
# no limit). Any nginx of an earlier run in the same folder is stopped first.
demo_start_nginx() {
  local work="$1" port="$2" rate="${3:-0}"
  demo_stop_nginx "$work"
  mkdir -p "$work/nginx/tmp"
  sed -e "s|@WORK@|$work|g" -e "s|@SITE@|$work/site|g" -e "s|@PORT@|$port|g" \
    -e "s|@RATE@|$rate|g" "$DEMO_DIR/nginx.conf.in" >"$work/nginx/nginx.conf"
  : >"$work/nginx/error.log"
  : >"$work/nginx/access.log"
  # -e: the error log from the first line on, so nothing goes to /var/log.
  nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" \
    </dev/null >>"$work/nginx/error.log" 2>&1 &
  local launched=$! i
  for i in $(seq 100); do
    if curl -s -o /dev/null --cacert "$work/ca/ca.pem" "https://127.0.0.1:$port/founder-bio.htm"; then
      demo_nginx_pid "$work" >/dev/null && return 0
    fi
    if ! kill -0 "$launched" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  kill "$launched" 2>/dev/null || true
  tail -n 5 "$work/nginx/error.log" >&2
  demo_fail "nginx did not start on 127.0.0.1:$port"
}

# Checks what the installer relies on from the site: a HEAD answer with the
# file's size, the catalog, and 404 for a missing file.
demo_check_site() {
  local work="$1" port="$2"
  local root="https://127.0.0.1:$port" ca="$work/ca/ca.pem"
  local size want code
  size=$(curl -sfI --cacert "$ca" "$root/exes/nova_setup.exe" | tr -d '\r' |
    awk -F': ' 'tolower($1) == "content-length" { print $2 }')
  want=$(stat -c %s "$work/site/exes/nova_setup.exe")
  [ "$size" = "$want" ] || demo_fail "HEAD exes/nova_setup.exe: Content-Length '$size', file has $want" ||
    return 1
  curl -sf --cacert "$ca" -o "$work/cvvers.check" "$root/exes/cvvers.dat?webinstall" &&
    cmp -s "$work/cvvers.check" "$work/site/exes/cvvers.dat" ||
    demo_fail "GET exes/cvvers.dat?webinstall did not deliver the catalog" || return 1
  rm -f "$work/cvvers.check"
  code=$(curl -s --cacert "$ca" -o /dev/null -w '%{http_code}' -I "$root/exes/no-such-file.exe")
  [ "$code" = 404 ] || demo_fail "HEAD of a missing file answered $code, not 404" || return 1
  code=$(curl -s --cacert "$ca" -o /dev/null -w '%{http_code}' "$root/exes/no-such-file.exe")
  [ "$code" = 404 ] || demo_fail "GET of a missing file answered $code, not 404" || return 1
}

# Ends the wineserver of PREFIX, and with it every Wine program still running
# in that prefix, and waits until it is gone.
demo_stop_wine() {
  local prefix="$1"
  [ -d "$prefix" ] || return 0
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
}

# A new Wine prefix in PREFIX, made by wineboot (some 15 s) with what every
# demo prefix shares: drive E: is a removable drive in the prefix's registry
# (its link in dosdevices is made per prefix), and the user's profile folders
# are folders of the prefix instead of links to the user's home. No
# wineserver runs for it afterwards. wineboot's output goes to PREFIX.log.
demo_boot_prefix() {
  local prefix="$1"
  demo_stop_wine "$prefix"
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  if ! (
    # A 64-bit prefix; its syswow64 holds the 32-bit side only when wine32
    # is installed before it is made.
    export WINEPREFIX="$prefix" WINEARCH=win64 "${DEMO_WINE_ENV[@]}"
    # No window of wineboot's on the user's display.
    unset DISPLAY WAYLAND_DISPLAY
    # /reg:64: with wine32 installed, plain "wine reg" is the 32-bit reg.exe,
    # whose HKLM\Software lands in Wow6432Node, where Wine reads no drives.
    wineboot -i &&
      wine reg add 'HKLM\Software\Wine\Drives' /v e: /d floppy /f /reg:64 &&
      wineserver -w
  ) >"$prefix.log" 2>&1; then
    demo_stop_wine "$prefix"
    tail -n 5 "$prefix.log" >&2
    demo_fail "wineboot could not make the Wine prefix $prefix (needs wine; see $prefix.log)"
    return 1
  fi
  [ -d "$prefix/drive_c/users/Public/Documents" ] && [ -L "$prefix/dosdevices/c:" ] ||
    demo_fail "the prefix wineboot made has no drive_c/users/Public/Documents" || return 1
  awk '/^\[/ { drives = ($1 == "[Software\\\\Wine\\\\Drives]") }
       drives && tolower($0) ~ /^"e:"="floppy"/ { found = 1 }
       END { exit !found }' "$prefix/system.reg" ||
    demo_fail "drive E: is not removable in $prefix/system.reg" || return 1
  # Wine links Desktop, Documents and the like to the user's home; here they
  # stay inside the prefix.
  local link
  for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm -f "$link"
      mkdir "$link"
    fi
  done
}

# The demo's Wine prefix WORK/prefix: a copy of the prefix BASE (from
# demo_boot_prefix) or, without BASE, a new one, and on top of it drive C:
# with an installed Zenith Classic (an older program file and stale tips) and
# the marker that lets the demo's setups work there, and a flash drive E:
# (WORK/flash, removable in the prefix's registry) carrying the Corvantis
# Menu. Made fresh on every call. Besides Wine's z: (the host's root, which
# nothing here writes to) only these two drives exist.
demo_make_prefix() {
  local work="$1" base="${2:-}"
  local prefix="$work/prefix" flash="$work/flash"
  demo_stop_wine "$prefix"
  rm -rf "$prefix" "$flash"
  if [ -n "$base" ]; then
    cp -a "$base" "$prefix" || demo_fail "could not copy the Wine prefix $base" || return 1
  else
    demo_boot_prefix "$prefix" || return 1
  fi
  mkdir -p "$prefix/drive_c/users/Public/Documents" "$prefix/drive_c/corvantis/mq/tips/old" "$flash/mq"
  ln -sfn "$flash" "$prefix/dosdevices/e:"
  printf 'Wine prefix made by the cvsetup demo; its setup programs install only here.\r\n' \
    >"$prefix/drive_c/cvsetup-demo-prefix"

  local zc="$prefix/drive_c/corvantis/mq"
  if [ -s "$work/zenith-old.exe" ]; then
    cp "$work/zenith-old.exe" "$zc/zenith.exe"
  else
    demo_build_pe "$zc/zenith.exe" "$DEMO_ZENITH_OLD" "Zenith Classic" || return 1
  fi
  printf 'Stale tip page of an old release.\r\n' >"$zc/tips/tip0001.htm"
  printf 'Stale tip page of an old release.\r\n' >"$zc/tips/oldtip99.htm"
  printf 'Left over from an old release.\r\n' >"$zc/tips/old/readme.txt"
  demo_build_pe "$flash/mqmenu.exe" 3.0.0.9 "Corvantis Menu" || return 1
  printf 'Programs of the Corvantis flash drive.\r\n' >"$flash/mq/readme.txt"
}

# Removes and re-inserts the demo's flash drive E:.
demo_flash_remove() { rm -f "$1/prefix/dosdevices/e:"; }
demo_flash_insert() { ln -sfn "$1/flash" "$1/prefix/dosdevices/e:"; }

# The fixed file version of a Windows program file ("3.55.20.0"), read with
# pefile as an independent check; "missing" or "no version resource".
demo_pe_version() {
  [ -f "$1" ] || {
    echo "missing"
    return 0
  }
  /usr/bin/python3 - "$1" <<'PY'
import sys
import pefile
try:
    pe = pefile.PE(sys.argv[1], fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    f = pe.VS_FIXEDFILEINFO[0]
    print("%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF,
                           f.FileVersionLS >> 16, f.FileVersionLS & 0xFFFF))
except Exception:
    print("no version resource")
PY
}

# The machine a Windows program file is built for, as pefile reads it from its
# COFF header: "0x14c" (32-bit x86), "0x8664" (x86-64); "missing" or "no PE".
demo_pe_machine() {
  [ -f "$1" ] || {
    echo "missing"
    return 0
  }
  /usr/bin/python3 - "$1" <<'PY'
import sys
import pefile
try:
    print(hex(pefile.PE(sys.argv[1], fast_load=True).FILE_HEADER.Machine))
except Exception:
    print("no PE")
PY
}
