#!/usr/bin/env bash
# Runs one real host (Debian's packages, nobody here wrote them) against one plug-in file.
#
#   host-test.sh KIND --plugin FILE --name NAME --vendor VENDOR --params N --id ABCD
#                [--wav-check EXE] [--set INDEX=VALUE]...
#
# KIND: ardour-scan     Ardour 7's VST2 scanner (/usr/lib/ardour7/ardour-vst-scanner)
#       ardour-session  ardour7-lua on the dummy backend: sine generator -> plug-in -> capture
#       qtractor-scan   qtractor's plug-in scanner (qtractor_plugin_scan)
#       muse-scan       MusE's plug-in scanner (muse_plugin_scan)
#
# Every host sees a temporary HOME (and XDG folders) and plug-in paths that hold only a copy of
# FILE, so the user's configuration is never read or written and no system plug-in is scanned.
# Every host command is bounded by a timeout; the temporary folder is removed on exit.
# Exits 0 on success, 1 on failure, 77 (skipped) when the host is not installed, unless
# CRN_REQUIRE_HOSTS=1 (set by scripts/test), which turns a missing host into a failure.
# CRN_HOST_PRELOAD, when set, is preloaded into every host (the sanitizer runtime for a plug-in
# built with AddressSanitizer).
set -euo pipefail

kind=${1:?usage: host-test.sh KIND --plugin FILE ...}
shift
plugin= name= vendor= params= id= wavcheck=
sets=()
while [ $# -gt 0 ]; do
  case $1 in
    --plugin) plugin=$2 ;;
    --name) name=$2 ;;
    --vendor) vendor=$2 ;;
    --params) params=$2 ;;
    --id) id=$2 ;;
    --wav-check) wavcheck=$2 ;;
    --set) sets+=("$2") ;;
    *) echo "host-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -f "$plugin" ] || { echo "FAIL: plug-in file '$plugin' not found"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
host_timeout=45

# The unique identifier as hosts print it: decimal and 0x-hex of the big-endian four characters.
id_value=0
for ((i = 0; i < 4; i++)); do id_value=$((id_value * 256 + $(printf '%d' "'${id:i:1}"))); done
id_hex=$(printf '0x%08x' "$id_value")

fail() { echo "FAIL: $*"; exit 1; }
need() {
  command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] && return 0
  if [ "${CRN_REQUIRE_HOSTS:-0}" = 1 ]; then fail "host binary $1 is not installed"; fi
  echo "SKIP: host binary $1 is not installed (scripts/install-deps installs it)"
  exit 77
}
# expect TEXT PATTERN WHAT: fails unless the extended regular expression matches TEXT.
expect() {
  grep -Eq -- "$2" <<<"$1" || fail "$3 (looked for /$2/)"
  echo "ok: $3"
}
quote_re() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1"; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/crn-host.XXXXXX")
trap '[ -n "${CRN_HOST_KEEP:-}" ] || rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/vst" "$tmp/empty" "$tmp/work"
cp "$plugin" "$tmp/vst/"
file="$tmp/vst/$(basename "$plugin")"
# Ardour trusts its plug-in cache only when the cache file is newer than the plug-in, in whole
# seconds: a copy made in the same second as the scan would count as changed and be skipped.
touch -d "@$(($(date +%s) - 60))" "$file"

export HOME=$tmp/home
export XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VST_PATH=$tmp/vst LXVST_PATH=$tmp/vst
export LADSPA_PATH=$tmp/empty LV2_PATH=$tmp/empty DSSI_PATH=$tmp/empty VST3_PATH=$tmp/empty
export CLAP_PATH=$tmp/empty
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY JACK_DEFAULT_SERVER
preload=()
if [ -n "${CRN_HOST_PRELOAD:-}" ]; then
  preload=(env "LD_PRELOAD=$CRN_HOST_PRELOAD")
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:alloc_dealloc_mismatch=0:abort_on_error=0}
fi
# run LOG COMMAND...: runs a host command under the timeout, its output in LOG and on stdout.
run() {
  local log=$1 status=0
  shift
  timeout -k 5 "$host_timeout" "${preload[@]}" "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$1 did not finish within ${host_timeout}s"
  return "$status"
}

name_re=$(quote_re "$name")
vendor_re=$(quote_re "$vendor")

# Ardour's VST2 scanner, as Ardour itself runs it: indexes the file into its plug-in cache.
ardour_scan() {
  local scanner=/usr/lib/ardour7/ardour-vst-scanner
  need "$scanner"
  local out
  LD_LIBRARY_PATH=/usr/lib/ardour7 run "$tmp/scan.log" "$scanner" -f -v "$file" ||
    fail "ardour-vst-scanner exited with status $?"
  out=$(cat "$tmp/scan.log")
  expect "$out" "<VST2Info [^>]*id=\"$id_value\"" "Ardour reads the unique id $id ($id_value)"
  expect "$out" "<VST2Info [^>]*name=\"$name_re\"" "Ardour lists the name '$name'"
  expect "$out" "<VST2Info [^>]*creator=\"$vendor_re\"" "Ardour lists the vendor '$vendor'"
  expect "$out" "<VST2Info [^>]*n_inputs=\"2\" n_outputs=\"2\"" "Ardour sees 2 inputs and 2 outputs"
  expect "$out" "<VST2Info [^>]*category=\"Effect\"" "Ardour files it as an effect"
  expect "$out" "<VST2Info [^>]*is_instrument=\"0\"" "Ardour does not take it for an instrument"
  expect "$out" "<VST2Info [^>]*can_process_replace=\"1\"" "Ardour sees replacing processing"
  ls "$XDG_CACHE_HOME"/ardour7/vst/*.v2i >/dev/null 2>&1 || fail "no Ardour plug-in cache file written"
  echo "ok: the cache file is in the temporary HOME"
}

ardour_session() {
  need ardour7-lua
  need /usr/lib/ardour7/ardour-vst-scanner
  need "$wavcheck"
  # Ardour's session start reads the plug-in cache only; its GUI runs the scanner first, so do
  # the same here.
  LD_LIBRARY_PATH=/usr/lib/ardour7 run "$tmp/scan.log" /usr/lib/ardour7/ardour-vst-scanner -f -q \
    "$file" >/dev/null || fail "ardour-vst-scanner exited with status $?"
  # The capture processor, on Ardour's script path in the temporary HOME.
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
  cp "$here/ardour-capture.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
  # The session runs in real time (one second of set-up, two one-second captures); on a loaded
  # machine it gets a longer bound than a scanner.
  local host_timeout=90
  run "$tmp/session.log" ardour7-lua "$here/ardour-session.lua" "$name" "$tmp/work" "$params" \
    "${sets[@]}" || fail "ardour7-lua exited with status $?"
  grep -q '^FAIL:' "$tmp/session.log" && exit 1
  grep -q '^captures written$' "$tmp/session.log" || fail "the session script did not reach its end"
  [ -f "$tmp/work/input.wav" ] && [ -f "$tmp/work/output.wav" ] || fail "Ardour captured no WAV files"
  "${preload[@]}" "$wavcheck" "$tmp/work/output.wav" "$tmp/work/input.wav" ||
    fail "the captured WAV fails the check"
  echo "ok: what Ardour plays through the plug-in is finite, not silent and differs from its input"
}

# qtractor's scanner reads "TYPE:FILE" lines on stdin and prints one line per plug-in:
# VST|name|audio in:out|midi in:out|controls in:out|flags|file|index|unique id
qtractor_scan() {
  local scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
  need "$scanner"
  local out
  run "$tmp/scan.log" "$scanner" <<<"VST:$file" || fail "qtractor_plugin_scan exited with status $?"
  out=$(cat "$tmp/scan.log")
  expect "$out" "^VST\|$name_re\|" "qtractor lists the name '$name'"
  expect "$out" "^VST\|[^|]*\|2:2\|0:0\|$params:0\|" "qtractor sees 2 in, 2 out, no MIDI, $params parameters"
  expect "$out" "\|$(quote_re "$file")\|0\|$id_hex\$" "qtractor reads the unique id $id ($id_hex)"
}

# MusE runs muse_plugin_scan once per file; type flag 16 is a Linux VST. It writes an XML entry
# into an existing output file.
muse_scan() {
  need muse_plugin_scan
  local out
  : >"$tmp/muse.xml"
  run "$tmp/scan.log" muse_plugin_scan -t 16 -f "$file" -o "$tmp/muse.xml" ||
    fail "muse_plugin_scan exited with status $?"
  out=$(cat "$tmp/muse.xml")
  echo "$out"
  expect "$out" "<name>$name_re</name>" "MusE lists the name '$name'"
  expect "$out" "<maker>$vendor_re</maker>" "MusE lists the vendor '$vendor'"
  expect "$out" "<uniqueID>$id_value</uniqueID>" "MusE reads the unique id $id ($id_value)"
  expect "$out" "<inports>2</inports>" "MusE sees 2 inputs"
  expect "$out" "<outports>2</outports>" "MusE sees 2 outputs"
  expect "$out" "<ctlInports>$params</ctlInports>" "MusE sees $params parameters"
}

case $kind in
  ardour-scan) ardour_scan ;;
  ardour-session) ardour_session ;;
  qtractor-scan) qtractor_scan ;;
  muse-scan) muse_scan ;;
  *) echo "host-test.sh: unknown kind $kind" >&2; exit 2 ;;
esac
echo "PASS: $kind"
