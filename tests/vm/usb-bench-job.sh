# Inside the guest: the built-in image sent to the pedal as a USB-MIDI device
# (usb-pedal.sh, pedal_stand_in) by the program, by `amidi -s IMAGE -i 40`
# and, when given, by the Windows program under wine, one after the other,
# each timed by the stand-in from the kernel's time stamps of the bytes the
# pedal received; then the program again beside PipeWire's MIDI bridge,
# alone and with two busy loops beside it.
# Arguments: the program, guest_tool, pedal_stand_in, the image file,
# FirmwareUpdater.exe and a wine prefix (both may be ""), then which of
# program, amidi, wine, pipewire and pwbusy to run (all by default).
program=$1 tool=$2 pedal=$3 image=$4 exe=${5:-} prefix=${6:-}
shift 6
senders=${*:-program amidi wine pipewire pwbusy}
[ -n "$exe" ] || senders=${senders//wine/}
wanted() { [[ " $senders " == *" $1 "* ]]; }
here=$(dirname "$0")
. "$here/usb-pedal.sh"
usb_pedal_modules && usb_pedal_gadget || { echo "usb-bench-job: no USB pedal"; exit 1; }
"$tool" desktop
. "$here/pipewire.sh"

# stats LABEL: from the stand-in's "message I FIRST LAST LENGTH VERDICT" lines,
# first-to-last (first bytes of the first and the last message), the gaps
# from one message's first byte to the next one's, and the quiet time from
# one message's last byte to the next one's first.
stats() {
    awk -v label="$1" '
        $1 == "message" { n++; first[n] = $3; last[n] = $4; if ($6 == "image") whole++ }
        $1 == "end" { foreign = $4 }
        function median(a, k,   i, j, t) {
            for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
            return a[int((k + 1) / 2)]
        }
        END {
            for (i = 2; i <= n; i++) { gap[i-1] = (first[i] - first[i-1]) * 1000; quiet[i-1] = (first[i] - last[i-1]) * 1000 }
            span = first[n] - first[1]
            min = gap[1]; max = gap[1]; at = 1
            for (i = 1; i < n; i++) {
                if (gap[i] < min) min = gap[i]
                if (gap[i] > max) { max = gap[i]; at = i }
                if (gap[i] > 45) { late++; lateBy += gap[i] - 40 }
            }
            printf "%-8s %d messages (%d whole, %d foreign bytes), first-to-last %.3f s (%.4f x 18.16 s), gaps min %.3f median %.3f max %.3f ms (before message %d), %d gaps over 45 ms (%.0f ms beyond 40 ms together), quiet median %.3f ms\n",
                   label, n, whole, foreign, span, span / 18.16, min, median(gap, n - 1), max, at, late, lateBy, median(quiet, n - 1)
        }' /tmp/pedal-$1.txt
}

# measure LABEL COMMAND...: the stand-in, and the command sending to it.
# Beside PipeWire the stand-in is the USB/IP device itself: the bridge would
# hold a gadget's other side too.
measure() {
    local label=$1 mode=gadget
    shift
    [ -z "${pipewire_pid:-}" ] || mode=usbip
    if [ $mode = gadget ]; then
        "$pedal" gadget "$usb_pedal_gadget_dir" > /tmp/pedal-$label.txt 2>&1 &
    else
        "$pedal" usbip > /tmp/pedal-$label.txt 2>&1 &
    fi
    local pid=$!
    usb_pedal_wait
    [ $mode = gadget ] || bridge_on_pedal || echo "usb-bench-job: the bridge did not connect to the pedal"
    sleep 0.5
    "$@"
    sleep 0.5
    kill -TERM $pid; wait $pid
    usb_pedal_wait gone
}

! wanted program || measure program "$program" --autoupdate --outputname Vigilon
! wanted amidi || measure amidi amidi -p hw:Vigilon -s "$image" -i 40

if wanted wine; then
    openbox > /dev/null 2>&1 &
    export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine maps the program's image from its file, which the guest's view of
    # this machine's files does not allow: run a copy in the guest's memory.
    cp "$exe" /dev/shm/FirmwareUpdater.exe
    wine_update() {
        wine /dev/shm/FirmwareUpdater.exe --autoupdate --outputname Vigilon > /dev/null 2>&1 &
        local pid=$! started=$(date +%s)
        # It quits by itself after the update; give up after four minutes.
        while kill -0 $pid 2>/dev/null && [ $(( $(date +%s) - started )) -lt 240 ]; do sleep 1; done
        # Ended hard: wine under emulation does not always end when asked.
        timeout 10 wineserver -k 2>/dev/null
        kill -9 $pid 2>/dev/null
    }
    measure wine wine_update
fi

if wanted pipewire || wanted pwbusy; then
    # Once WirePlumber has settled: its first seconds are busy.
    "$pedal" usbip > /dev/null 2>&1 & settle=$!
    usb_pedal_wait
    start_pipewire
    sleep 10
    kill -TERM $settle; wait $settle
    usb_pedal_wait gone
    ! wanted pipewire || measure pipewire "$program" --autoupdate --outputname Vigilon
    if wanted pwbusy; then
        sh -c 'while :; do :; done' & busy1=$!
        sh -c 'while :; do :; done' & busy2=$!
        measure pwbusy "$program" --autoupdate --outputname Vigilon
        kill $busy1 $busy2; wait $busy1 $busy2 2>/dev/null
    fi
    stop_pipewire
fi

for sender in $senders; do stats $sender; done
