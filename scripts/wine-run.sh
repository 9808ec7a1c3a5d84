#!/usr/bin/env bash
# Runs a Windows program under Wine in the private prefix PREFIX (made first
# when missing): wine-run.sh PREFIX PROGRAM [ARGUMENTS...].  Wine's own
# messages are kept quiet; the program's output and exit status are its own.
# SFX_WINE_DLL_OVERRIDES adds DLL load orders (WINEDLLOVERRIDES' form).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift
[[ -f "$prefix/.made" ]] || "$here/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=${SFX_WINE_DLL_OVERRIDES:+;$SFX_WINE_DLL_OVERRIDES}"
exec wine "$@"
