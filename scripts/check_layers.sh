#!/usr/bin/env bash
# The folders are layers, each one a library that links only the layers below it:
#   platform <- engine <- widgets <- records, settings, desktop <- monitor <- app
# A unit includes headers of its own folder and of the folders below it, never of one above it or
# beside it. Every include that breaks the rule is printed, and the check fails.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
# forbid FOLDER HIGHER...: no source, header or form of FOLDER names a header of a HIGHER folder.
forbid() {
    local folder=$1
    shift
    local higher
    higher=$(IFS='|'; echo "$*")
    if grep -rnE "(#include \"|<header>)($higher)/" "$folder" --include='*.h' --include='*.cpp' --include='*.ui'; then
        echo "check_layers: $folder/ includes a folder above or beside it (lines above); it may not include: $*" >&2
        status=1
    fi
}

forbid platform engine widgets records settings desktop monitor app
forbid engine widgets records settings desktop monitor app
forbid widgets records settings desktop monitor app
forbid records settings desktop monitor app
forbid settings records desktop monitor app
forbid desktop records settings monitor app
forbid monitor desktop app
exit $status
