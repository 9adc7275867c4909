# Inside the guest: the program's unattended update to VirMIDI 0-0,
# `amidi -s IMAGE -i 40` to VirMIDI 0-1 (routed on to VirMIDI 0-2) and, when
# given, the Windows program's under wine to VirMIDI 0-3, each received on a
# raw MIDI device and timed there the same way.
# Arguments: the program, guest_tool, the image file[, FirmwareUpdater.exe,
# a wine prefix].
program=$1 tool=$2 image=$3 exe=${4:-} prefix=${5:-}
"$tool" desktop

stats() { # $1 label, $2 dump: times of the lines that start a message
    { cat "$2"; echo; } | sed -n 's/^ *\([0-9.]*\)) F0.*/\1/p' > /tmp/starts
    awk 'NR > 1 { printf "%.6f\n", ($1 - prev) * 1000 } { prev = $1 }' /tmp/starts | sort -n > /tmp/gaps
    awk -v label="$1" -v first="$(head -n1 /tmp/starts)" -v last="$(tail -n1 /tmp/starts)" -v n="$(wc -l < /tmp/starts)" '
        { g[NR] = $1 }
        END {
            span = last - first
            printf "%-8s %d messages, first-to-last %.3f s (%.4f x 18.16 s), gaps min %.3f median %.3f max %.3f ms\n",
                   label, n, span, span / 18.16, g[1], g[int((NR + 1) / 2)], g[NR]
        }' /tmp/gaps
}

amidi -p hw:0,0 -d -T monotonic > /tmp/program.txt 2>/dev/null &
sleep 0.5
"$program" --autoupdate --outputid 2 > /dev/null 2>&1
echo "program exit code $?"
sleep 0.5; kill %1; wait 2>/dev/null

aconnect 'Virtual Raw MIDI 0-1:0' 'Virtual Raw MIDI 0-2:0'
amidi -p hw:0,2 -d -T monotonic > /tmp/amidi.txt 2>/dev/null &
sleep 0.5
amidi -p hw:0,1 -s "$image" -i 40
sleep 0.5; kill %1; wait 2>/dev/null

if [ -n "$exe" ]; then
    openbox > /dev/null 2>&1 &
    export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    amidi -p hw:0,3 -d -T monotonic > /tmp/wine.txt 2>/dev/null &
    # Wine maps the program's image from its file, which the guest's view of
    # this machine's files does not allow: run a copy in the guest's memory.
    cp "$exe" /dev/shm/FirmwareUpdater.exe
    sleep 0.5
    wine /dev/shm/FirmwareUpdater.exe --autoupdate --outputid 5 > /dev/null 2>&1 &
    program=$! started=$(date +%s)
    # It quits by itself after the update; give up after four minutes.
    while kill -0 $program 2>/dev/null && [ $(( $(date +%s) - started )) -lt 240 ]; do sleep 1; done
    sleep 0.5
    # Ended hard: wine under emulation does not always end when asked.
    timeout 10 wineserver -k 2>/dev/null
    kill -9 $(jobs -p) 2>/dev/null
    sleep 0.5
fi

stats program /tmp/program.txt
stats amidi /tmp/amidi.txt
[ -z "$exe" ] || stats wine /tmp/wine.txt
