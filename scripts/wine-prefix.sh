# shellcheck shell=bash
# Sourced by the scripts that run Windows programs in a Wine prefix of their
# own (tests/e2e/windows_*.sh, tests/package/windows_*_test.sh,
# tests/language/windows_languages.sh, bench/windows_update_bench.sh).

wine_prefix_own=

# wine_prefix_use PREFIX: PREFIX is the script's own Wine prefix, made on
# first use ($WINEPREFIX).
wine_prefix_use() {
  export WINEPREFIX=$1 WINEARCH=win64
  wine_prefix_own=$1
}

# wine_prefix_end STATUS: ends every program of $WINEPREFIX and its server.
# After a pass the script's own prefix goes too: each one is about 700 MB,
# and the Windows suites' prefixes together would fill a small disk. After
# a failure it stays, to be looked at; RAMSELQ_KEEP_WINE_PREFIXES=1 keeps
# it always. A prefix the script was given is never removed.
wine_prefix_end() {
  local status=$1
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  # The server writes the registry out as it goes: gone first, then the files.
  wineserver -w 2>/dev/null || true
  if [ "$status" -eq 0 ] && [ -n "$wine_prefix_own" ] && [ "$wine_prefix_own" = "$WINEPREFIX" ] &&
     [ "${RAMSELQ_KEEP_WINE_PREFIXES:-0}" != 1 ]; then
    rm -rf "$wine_prefix_own" "$wine_prefix_own.lock" "$wine_prefix_own-xdg"
  fi
}
