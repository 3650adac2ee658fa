#!/usr/bin/env bash
# Installs the plug-in files exactly as README.md tells a user to, into a fresh home, and checks
# that Ardour 7's plug-in manager, scanning the folders it searches, lists the plug-in once, from
# the file given, and refuses no file.
#
#   readme-install.sh --readme README.md --plugin FILE --name NAME --vendor VENDOR --id ABCD
#
# The install commands are the first indented block of the README's section "Using the plug-in
# files in a Linux host". They run in a temporary folder laid out as the top of a clone whose
# build/release/plugin is the folder of FILE (the build's folder of both plug-in files), with
# HOME (and the XDG folders) in the temporary folder and no LXVST_PATH or VST_PATH of the caller's.
#
# Ardour's scan is the one its plug-in manager runs (Preferences > Plugins > Scan): every *.so
# along Ardour's Linux VST path is indexed into Ardour's cache by ardour-vst-scanner, as Ardour
# runs it; then Ardour reads the cache (here at the start of its engine, in ardour7-lua), refuses a
# file whose unique ID it already has, lists the rest and writes each file's verdict to its scan
# log. Exits 0 on success, 1 on failure, 77 (skipped) when Ardour is not installed, unless
# CRN_REQUIRE_HOSTS=1 (set by scripts/test).
set -euo pipefail

readme= plugin= name= vendor= id=
while [ $# -gt 0 ]; do
  case $1 in
    --readme) readme=$2 ;;
    --plugin) plugin=$2 ;;
    --name) name=$2 ;;
    --vendor) vendor=$2 ;;
    --id) id=$2 ;;
    *) echo "readme-install.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
here=$(cd "$(dirname "$0")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst-scanner
host_timeout=60

fail() { echo "FAIL: $*"; exit 1; }
for tool in ardour7-lua "$scanner"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    [ "${CRN_REQUIRE_HOSTS:-0}" = 1 ] && fail "host binary $tool is not installed"
    echo "SKIP: host binary $tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done
[ -f "$readme" ] || fail "no README at '$readme'"
[ -f "$plugin" ] || fail "plug-in file '$plugin' not found"
plugin=$(realpath "$plugin")

# The unique identifier as Ardour prints it: the decimal value of the big-endian four characters.
id_value=0
for ((i = 0; i < 4; i++)); do id_value=$((id_value * 256 + $(printf '%d' "'${id:i:1}"))); done

install=$(awk '/^## / { section = ($0 == "## Using the plug-in files in a Linux host") }
               section && /^    / { print substr($0, 5); found = 1; next }
               found { exit }' "$readme")
[ -n "$install" ] || fail "README.md has no install commands under 'Using the plug-in files in a Linux host'"
echo "the README's install commands:"
sed 's/^/    /' <<<"$install"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/crn-readme.XXXXXX")
trap '[ -n "${CRN_HOST_KEEP:-}" ] || rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/empty" "$tmp/top/build/release" "$tmp/work"
ln -s "$(dirname "$plugin")" "$tmp/top/build/release/plugin"
export HOME=$tmp/home
export XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset LXVST_PATH VST_PATH LXVST_PLUGINS VST_PLUGINS DISPLAY WAYLAND_DISPLAY JACK_DEFAULT_SERVER
export LADSPA_PATH=$tmp/empty LV2_PATH=$tmp/empty DSSI_PATH=$tmp/empty VST3_PATH=$tmp/empty

# The user's shell at the top of the clone (a failing command ends the test here, set -e).
cd "$tmp/top"
# shellcheck disable=SC1090
source <(printf '%s\n' "$install")
cd "$tmp/work"

# run LOG COMMAND...: a host command under the timeout, its output in LOG and on stdout.
run() {
  local log=$1 status=0
  shift
  timeout -k 5 "$host_timeout" "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$1 did not finish within ${host_timeout}s"
  return "$status"
}

run "$tmp/path.log" ardour7-lua "$here/ardour-plugin-list.lua" path >/dev/null ||
  fail "ardour7-lua exited with status $?"
folders=$(sed -n 's/^path|//p' "$tmp/path.log")
echo "Ardour's Linux VST path: $folders"

# Ardour's scan: its file filter (a name not starting with a dot, ending in .so), every folder of
# the path searched with its subfolders.
IFS=: read -ra dirs <<<"$folders"
mapfile -t files < <(for d in "${dirs[@]}"; do
                       [ -d "$d" ] && find "$d" -name '*.so' ! -name '.*' ! -type d
                     done | sort -u)
echo "files along it: ${files[*]:-none}"
for f in "${files[@]}"; do
  # Ardour trusts a cache entry only when it is newer than the plug-in file, in whole seconds.
  for ((wait = 0; wait < 15 && $(date +%s) <= $(stat -L -c %Y "$f"); wait++)); do sleep 0.2; done
  LD_LIBRARY_PATH=/usr/lib/ardour7 run "$tmp/scan.log" "$scanner" -f -f "$f" >/dev/null ||
    fail "ardour-vst-scanner exited with status $? on $f"
done

run "$tmp/list.log" ardour7-lua "$here/ardour-plugin-list.lua" list >/dev/null ||
  fail "ardour7-lua exited with status $?"
grep -q '^FAIL:' "$tmp/list.log" && { grep '^FAIL:' "$tmp/list.log"; exit 1; }
grep -q '^listed$' "$tmp/list.log" || fail "the list script did not reach its end"
echo "Ardour's plug-in list (Linux VST):"
grep '^plugin|' "$tmp/list.log" | sed 's/^/    /' || true
log=$XDG_CONFIG_HOME/ardour7/plugin_metadata/scan_log
[ -f "$log" ] || fail "Ardour wrote no scan log"
echo "Ardour's scan log (Linux VST):"
grep -o '<PluginScanLogEntry type="LXVST"[^>]*>' "$log" | sed 's/^/    /' || true

mine=$(grep -c "^plugin|[^|]*|[^|]*|$id_value|" "$tmp/list.log" || true)
[ "$mine" = 1 ] || fail "Ardour lists $mine plug-ins with the unique id $id ($id_value), not one"
echo "ok: Ardour lists one plug-in with the unique id $id"
entry=$(grep "^plugin|[^|]*|[^|]*|$id_value|" "$tmp/list.log")
IFS='|' read -r _ got_name got_vendor _ got_file <<<"$entry"
[ "$got_name" = "$name" ] || fail "Ardour lists it as '$got_name', not '$name'"
[ "$got_vendor" = "$vendor" ] || fail "Ardour lists its vendor as '$got_vendor', not '$vendor'"
[ "$(realpath "$got_file")" = "$plugin" ] ||
  fail "Ardour takes it from $got_file, which is not $plugin"
echo "ok: Ardour lists '$name' by '$vendor' from $got_file, which is $plugin"
refused=$(grep -o '<PluginScanLogEntry type="LXVST"[^>]*>' "$log" | grep -v 'scan-result="0"' || true)
[ -z "$refused" ] || fail "Ardour refuses or flags files: $refused"
blacklist=$XDG_CACHE_HOME/ardour7/vst2_x64_blacklist.txt
[ ! -s "$blacklist" ] || fail "Ardour blacklists: $(tr '\n' ' ' <"$blacklist")"
echo "ok: Ardour refuses no file (every scan log entry OK, nothing blacklisted)"
echo "PASS: readme-install"
