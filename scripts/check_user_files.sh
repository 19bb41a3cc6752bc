#!/usr/bin/env bash
# Runs each test program given, as a developer would by hand, from a home whose Echomir settings hold
# known values, and fails when a program changed anything in that home: the settings file, or any
# other file or folder. The programs' own results do not count here; CTest runs them for that.
set -uo pipefail

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/Ambrevo"
printf '[General]\nflag=1\ngraph=4\nsound=0\n' > "$home/.config/Ambrevo/Echomir.conf"

snapshot() {
    (cd "$home" && find . -printf '%p %y %s %T@\n' | sort && cat .config/Ambrevo/Echomir.conf)
}

before=$(snapshot)
status=0
for program in "$@"; do
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u ECHOMIR_TEST_HOME HOME="$home" \
        QT_QPA_PLATFORM=offscreen LC_ALL=fr_FR.UTF-8 timeout 600 "$program" > /dev/null 2>&1
    after=$(snapshot)
    if [ "$after" != "$before" ]; then
        echo "$(basename "$program") changed the user's home:"
        diff <(echo "$before") <(echo "$after")
        status=1
        before=$after
    fi
done
exit $status
