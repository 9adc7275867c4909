# Inside the guest: updates to the pedal as a USB-MIDI device (usb-pedal.sh)
# while other programs are connected to its port or hold it, as on a
# musician's desktop. Each case prints "== case NAME", what the stand-in saw
# under "== NAME-pedal", and the connections into the pedal's port before and
# after as "client:port" lists.
# Arguments: the program, guest_tool, pedal_stand_in, the folder of the short
# image's programs (or ""); then the names of the cases to run (all by
# default). The cases that prove an ending or what becomes of other
# programs' connections run the short image (usb-pedal.sh), those that prove
# the whole delivery beside other programs the whole.
program=$1 tool=$2 pedal=$3 short=$4
shift 4
trap '' PIPE
here=$(dirname "$0")
. "$here/usb-pedal.sh"
usb_pedal_modules || { echo "sharing-job: cannot load the USB modules"; exit 1; }
usb_pedal_gadget || { echo "sharing-job: cannot make the gadget"; exit 1; }
"$tool" desktop
images_from "$short"
. "$here/pipewire.sh"

# (a) A patchbay connection from Midi Through into the pedal's port, made
# before the program starts; during the update, another one is tried from a
# VirMIDI port.
case_patchbay() {
    short_image
    start_pedal gadget
    local pedal_port="$(client_named Vigilon):0"
    aconnect 14:0 "$pedal_port"
    echo "== patchbay-before $(into_pedal)"
    local virmidi=$(client_named "Virtual Raw MIDI 0-0")
    local attempt_at=$(at 100)
    ( pedal_follow; pedal_wait message "$attempt_at" 60
      aconnect "$virmidi:0" "$pedal_port" > /tmp/aconnect.txt 2>&1
      echo "== patchbay-attempt $?" > /tmp/aconnect.status
      echo "== patchbay-during $(into_pedal)" >> /tmp/aconnect.status ) &
    local attempt=$!
    run_program patchbay
    wait $attempt
    cat /tmp/aconnect.status
    echo "== patchbay-after $(into_pedal)"
    aconnect -d 14:0 "$pedal_port"
    stop_pedal patchbay
}

# (b) An update beside PipeWire's bridge.
case_pipewire() {
    start_pedal gadget
    start_pipewire
    echo "== pipewire-bridge $bridge"
    echo "== pipewire-before $(into_pedal)"
    run_program pipewire 120
    nap 1
    echo "== pipewire-after $(into_pedal)"
    echo "== pipewire-running $(kill -0 $pipewire_pid 2>/dev/null && kill -0 $wireplumber_pid 2>/dev/null && echo yes || echo no)"
    stop_pipewire
    stop_pedal pipewire
}

# Beside PipeWire's bridge again, and another program plays notes to the
# pedal through the bridge half-way: the update must not count as done.
case_intruder() {
    make_notes
    start_pedal gadget
    start_pipewire
    ( pedal_follow; pedal_wait message 200 60
      timeout 20 aplaymidi -p Vigilon:0 /tmp/notes.mid > /dev/null 2>&1 ) &
    local player=$!
    echo "== intruder-screen"
    "$tool" update Vigilon | uniq
    wait $player
    stop_pipewire
    stop_pedal intruder
}

# beside_run NAME SECONDS [STAND-IN OPTIONS]: one unattended update beside
# PipeWire's bridge, PipeWire already running, closed after SECONDS if it is
# still open then (a failed update stays open); "== NAME EXIT WHOLE SEEN LATE BESIDE"
# (the program's exit code, the pedal's whole and seen messages, the bytes
# after it came back, and whether the bridge was connected at the start).
beside_run() {
    local name=$1 limit=$2
    shift 2
    start_pedal "$@"
    local beside=no
    bridge_on_pedal && beside=yes
    run_program "$name" "$limit" > /tmp/run.txt
    pedal_wait plugged 2 5
    stop_pedal "$name" > /tmp/pedal-run.txt
    echo "== $name $(sed -n 's/^== .*-exit //p' /tmp/run.txt) $(awk '/^end/ { print $3, $2, $5 }' /tmp/pedal.txt) $beside"
    grep -v '^== ' /tmp/run.txt # a crash's report, if any
}

# Every ending beside PipeWire's bridge, as on the raw road: a restart at
# once, 5 ms and 50 ms after the last message (with a number, pwendings:10,
# each that many times), a 2 s pause, a pedal that stops taking data, and the whole image on a busy
# machine (two busy loops), then on the busy machine restarts at the last
# byte, 4 in a row (pwendings:RUNS:BUSY for BUSY of them). PipeWire starts
# once, and its bridge connects to the pedal each time it comes.
case_pwendings() {
    local runs=${1:-1} busyruns=4
    [[ $runs == *:* ]] && busyruns=${runs#*:} runs=${runs%%:*}
    [[ $runs =~ ^[0-9]+$ ]] || runs=1
    [[ $busyruns =~ ^[0-9]+$ ]] || busyruns=4
    # The pedal as the USB/IP device throughout: PipeWire, running all along,
    # would hold a gadget's other side too. The endings with the short image,
    # the whole image on the busy machine with the whole.
    short_image
    start_pedal usbip
    start_pipewire
    # The endings are this case's subject: it starts once WirePlumber has
    # settled (the busy first seconds after PipeWire's start are pwfresh's).
    nap 10
    stop_pedal pwendings-first > /dev/null
    echo "== pwendings-runs $runs"
    for run in $(seq "$runs"); do
        beside_run "pwrestart0ms-$run" 120 usbip --restart-at-end
        beside_run "pwrestart5ms-$run" 120 usbip --restart-at-end --restart-delay 5
        beside_run "pwrestart50ms-$run" 120 usbip --restart-at-end --restart-delay 50
    done
    beside_run pwpause 120 usbip --pause-after "$(at 200)" 2000
    echo "== pwstall-after $(at 150)"
    local started=$EPOCHSECONDS
    beside_run pwstall 60 usbip --stall-after "$(at 150)"
    echo "== pwstall-seconds $(( EPOCHSECONDS - started ))"
    sh -c 'while :; do :; done' & local busy1=$!
    sh -c 'while :; do :; done' & local busy2=$!
    whole_image
    beside_run pwbusy 180 usbip
    short_image
    echo "== pwbusyrestart-runs $busyruns"
    for run in $(seq "$busyruns"); do
        beside_run "pwbusyrestart-$run" 180 usbip --restart-at-end
    done
    kill $busy1 $busy2; wait $busy1 $busy2 2>/dev/null
    echo "== pwendings-running $(kill -0 $pipewire_pid 2>/dev/null && kill -0 $wireplumber_pid 2>/dev/null && echo yes || echo no)"
    stop_pipewire
}

# The pedal's "Connected From" line as aconnect -l prints it, flags and all,
# then " ; " and the kernel's own line from /proc/asound/seq/clients: the
# one that tells a tick-time connection ("[t:Q]") from a real-time one
# ("[r:Q]"), which aconnect -l, through alsa-lib 1.2.8, calls "real" both.
pedal_line() {
    aconnect -l | awk '/^client/ { c = ($0 ~ /'"'"'Vigilon'"'"'/) } c && /Connected From:/ { sub(/^[ \t]*/, ""); printf "%s", $0 }'
    printf ' ; '
    awk '/^Client/ { c = ($0 ~ /: "Vigilon" /) } c && /Connected From:/ { sub(/^[ \t]*/, ""); printf "%s", $0 }' \
        /proc/asound/seq/clients
}

# (e) Patchbay connections into the pedal's port, with flags (exclusive, a
# real-time queue, tick time), which the program sets aside for its update;
# the program ends mid-update: by SIGTERM, by SIGKILL, and by its display
# going away (as at a logout); and, once more, by SIGKILL after the pedal
# was unplugged and plugged in again while the program was stopped (the
# connection must not go into the new device). Each time "== ends-END BEFORE | AFTER": the
# pedal's connections as aconnect -l shows them before the program started
# and 3 s after its end; and "== ends-END-during" while it updated.
case_ends() {
    local ending through virmidi_flags
    for ending in term:-e_-r_0: kill:-r_0:-t_0 display:-e_-t_0: replug:-e_-r_0:; do
        IFS=: read -r ending through virmidi_flags <<< "$ending"
        start_pedal gadget
        local pedal_port="$(client_named Vigilon):0"
        local virmidi=$(client_named "Virtual Raw MIDI 0-0")
        aconnect ${through//_/ } 14:0 "$pedal_port"
        [ -n "$virmidi_flags" ] && aconnect ${virmidi_flags//_/ } "$virmidi:0" "$pedal_port"
        local before=$(pedal_line)
        local display=$DISPLAY xvfb=
        if [ $ending = display ]; then
            Xvfb :7 -nolisten tcp > /dev/null 2>&1 & xvfb=$!
            for i in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; nap 0.1; done
            display=:7
        fi
        DISPLAY=$display "$program" --autoupdate --outputname Vigilon > /dev/null 2>&1 &
        local pid=$!
        pedal_wait message 100 60
        echo "== ends-$ending-during $(pedal_line)"
        case $ending in
            term) kill -TERM $pid ;;
            kill) kill -KILL $pid ;;
            display) kill -KILL $xvfb ;;
            replug) # the program stopped, the pedal unplugged and plugged in
                # again, then the program killed: the pedal is a new device
                kill -STOP $pid
                kill -USR1 $pedal_pid; usb_pedal_wait gone
                kill -USR2 $pedal_pid; usb_pedal_wait
                echo "== ends-replug-clients ${pedal_port%:0} $(client_named Vigilon)"
                kill -KILL $pid ;;
        esac
        wait $pid
        echo "== ends-$ending-exit $?"
        nap 3
        echo "== ends-$ending $before | $(pedal_line)"
        pedal_port="$(client_named Vigilon):0"
        { aconnect -d 14:0 "$pedal_port"; aconnect -d "$virmidi:0" "$pedal_port"; } 2> /dev/null
        [ -n "$xvfb" ] && wait $xvfb 2>/dev/null
        stop_pedal "ends-$ending" > /dev/null
    done
}

# (f) Two updates from one pick, as a user runs them: a patchbay connection
# into the pedal, the pedal picked from the list, update clicked, and once
# the pedal has the whole image, update clicked again. "== again-ends" the
# pedal's end lines (one per whole image), "== again-between" and
# "== again-after" the pedal's connections after each update, and
# "== again-button-N" the update button after each.
case_again() {
    short_image
    start_pedal gadget --again
    local pedal_port="$(client_named Vigilon):0"
    aconnect -r 0 14:0 "$pedal_port"
    echo "== again-before $(pedal_line)"
    "$program" > /dev/null 2>&1 &
    local pid=$!
    "$tool" windows $pid 1 > /dev/null
    local place=$("$tool" devices | awk -F'\t' '$2 != "(Disconnected)" { n++ } $2 == "Vigilon MIDI 1" { print n; exit }')
    "$tool" pick $pid "${place:-1}"
    local run
    for run in 1 2; do
        "$tool" click-update $pid
        pedal_wait end $run 90
        # The connection goes back once a pedal that restarts would have
        # left (two seconds after the update); this one stays.
        local before=$(pedal_line)
        for i in $(seq 80); do [ "$(pedal_line)" != "$before" ] && break; nap 0.1; done
        nap 0.5
        echo "== again-button-$run $("$tool" button $pid)"
        [ $run = 1 ] && echo "== again-between $(pedal_line)"
    done
    echo "== again-after $(pedal_line)"
    echo "== again-ends $(grep '^end' /tmp/pedal.txt | head -n 2 | tr '\n' ';')"
    "$tool" close $pid > /dev/null
    wait $pid
    aconnect -d 14:0 "$pedal_port"
    stop_pedal again > /dev/null
}

# Updates at once after PipeWire's start, each with PipeWire started anew
# (pwfresh:N, N times), when the guest is at its busiest: a diagnosis case,
# not run by default (it found the message-manager lock's crash, see
# transfer/MessageThreadLock.h). A program that
# ends by a signal leaves a core, whose threads' stacks are printed, and its
# own output (a sanitizer's report, when the program was built with one).
case_pwfresh() {
    local runs=${1:-5}
    ulimit -c unlimited
    echo '/tmp/core.%p' > /proc/sys/kernel/core_pattern
    for run in $(seq "$runs"); do
        start_pedal gadget
        start_pipewire
        "$program" --autoupdate --outputname Vigilon > "/tmp/prog-$run.txt" 2>&1 &
        local pid=$! started=$EPOCHSECONDS
        while [ -d /proc/$pid ] && (( EPOCHSECONDS - started < 150 )); do nap 0.2; done
        [ -d /proc/$pid ] && "$tool" close $pid > /dev/null
        wait $pid
        local status=$?
        echo "== pwfresh-$run exit $status"
        if [ $status -ge 128 ] || grep -q 'Sanitizer' "/tmp/prog-$run.txt"; then
            tail -n 80 "/tmp/prog-$run.txt"
            [ -f "/tmp/core.$pid" ] && gdb -q -batch -ex 'thread apply all bt 25' "$program" "/tmp/core.$pid" 2>&1 | tail -n 150
        fi
        stop_pipewire
        stop_pedal "pwfresh-$run" > /dev/null
    done
}

# The pedal's sound card number.
pedal_card() {
    sed -n 's/^ *\([0-9]*\) \[.*\]: .* - Vigilon$/\1/p' /proc/asound/cards | head -n 1
}

# raw_output_held CARD: waits up to 10 s until a program has the card's
# first raw MIDI device open.
raw_output_held() {
    local i
    for i in $(seq 100); do file_has "/proc/asound/card$1/midi0" 'Owner PID' && return 0; nap 0.1; done
    return 1
}

# JACK with the dummy backend and no realtime; extra arguments before the
# backend's (-X alsarawmidi: JACK's own raw MIDI driver).
start_jack() {
    export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    jackd --no-realtime "$@" -d dummy -r 48000 -p 1024 > /tmp/jackd.txt 2>&1 &
    jackd_pid=$!
    for i in $(seq 300); do jack_lsp > /dev/null 2>&1 && break; nap 0.1; done
}

# An update beside a2jmidid, which exports the hardware ports to JACK and
# connects into the pedal's port from a port that no other program may
# unsubscribe.
case_jack() {
    short_image
    start_pedal usbip
    start_jack
    a2jmidid -e > /tmp/a2jmidid.txt 2>&1 &
    local a2j_pid=$! a2j
    for i in $(seq 300); do
        a2j=$(client_named a2jmidid)
        [ -n "$a2j" ] && into_pedal | grep -q "^$a2j:\| $a2j:" && break
        nap 0.1
    done
    echo "== jack-a2j $a2j"
    echo "== jack-before $(into_pedal)"
    run_program jack 40
    nap 1
    echo "== jack-after $(into_pedal)"
    echo "== jack-running $(kill -0 $jackd_pid 2>/dev/null && kill -0 $a2j_pid 2>/dev/null && echo yes || echo no)"
    kill $a2j_pid; wait $a2j_pid 2>/dev/null
    kill $jackd_pid; wait $jackd_pid 2>/dev/null
    stop_pedal jack
}

# JACK's own raw MIDI driver holds the pedal's MIDI device.
case_jackraw() {
    start_pedal usbip
    start_jack -X alsarawmidi
    local card=$(pedal_card)
    raw_output_held "$card"
    echo "== jackraw-pid $jackd_pid"
    echo "== jackraw-screen"
    "$tool" update Vigilon
    kill $jackd_pid; wait $jackd_pid 2>/dev/null
    stop_pedal jackraw
}

# (c) A program holds the pedal's raw MIDI output itself.
case_rawholder() {
    start_pedal gadget
    local card=$(pedal_card)
    python3 -c 'import sys, time; f = open(sys.argv[1], "wb"); time.sleep(120)' "/dev/snd/midiC${card}D0" &
    local holder=$!
    raw_output_held "$card"
    echo "== rawholder-pid $holder"
    echo "== rawholder-screen"
    "$tool" update Vigilon
    kill $holder; wait $holder 2>/dev/null
    stop_pedal rawholder
}

# (g) The keeper gone or never able to start: a patchbay connection with
# its flags into the pedal, and an unattended update started with standard
# input, output or error closed (each, then all three), as some launchers
# and service managers start programs, and once with the keeper killed
# mid-update. Each time "== keeper-HOW EXIT WHOLE | BEFORE | AFTER": the
# program's exit code, the whole messages the pedal had, and the pedal's
# connections before the start and after the end.
case_keeper() {
    local how
    short_image
    for how in stdin stdout stderr all killed; do
        start_pedal gadget
        local pedal_port="$(client_named Vigilon):0"
        aconnect -e -r 0 14:0 "$pedal_port"
        local before=$(pedal_line)
        # With SIGPIPE as a launcher leaves it (this job ignores it).
        local run=(env --default-signal=PIPE "$program" --autoupdate --outputname Vigilon)
        case $how in
            stdin) "${run[@]}" <&- > /dev/null 2>&1 & ;;
            stdout) "${run[@]}" >&- 2> /dev/null < /dev/null & ;;
            stderr) "${run[@]}" 2>&- > /dev/null < /dev/null & ;;
            all) "${run[@]}" <&- >&- 2>&- & ;;
            killed) "${run[@]}" > /dev/null 2>&1 < /dev/null & ;;
        esac
        local pid=$! started=$EPOCHSECONDS
        if [ $how = killed ]; then
            pedal_wait message "$(at 100)" 60
            pkill -KILL -x updater-keeper
        fi
        while [ -d /proc/$pid ] && (( EPOCHSECONDS - started < 60 )); do nap 0.2; done
        [ -d /proc/$pid ] && kill -TERM $pid
        wait $pid
        local status=$?
        nap 1
        local after=$(pedal_line)
        aconnect -d 14:0 "$pedal_port" 2> /dev/null
        stop_pedal "keeper-$how" > /dev/null
        echo "== keeper-$how $status $(awk '/^end/ { print $3 }' /tmp/pedal.txt) | $before | $after"
    done
}

# (h) A pedal that pauses again and again within one message (four pauses
# of 3 s, each shorter than the patience, 12 s in all, longer than stopping
# an update waits), with a patchbay connection into it. Left alone (the
# update screen in guest_tool): "== pauses-alone-screen" its status lines,
# and "== pauses-alone MS | BEFORE | AFTER", the milliseconds from the first
# pause to the end of the update and the pedal's connections before and
# after. Stopped by SIGTERM in the second pause (the program): "==
# pauses-stopped EXIT MS | BEFORE | AFTER", with the milliseconds from
# SIGTERM to its end; "== pauses-stopped-core" if it left a core.
pauses_start() {
    short_image
    start_pedal usbip --pauses-within "$(at 200)" 4 3000
    pedal_port="$(client_named Vigilon):0"
    aconnect -e 14:0 "$pedal_port"
    before=$(pedal_line)
}

pauses_wait() { # for the N-th pause; the milliseconds on the clock then
    pedal_wait paused $1 90
    pauses_at=$(now_ms)
}

pauses_end() {
    nap 1
    local after=$(pedal_line)
    aconnect -d 14:0 "$pedal_port" 2> /dev/null
    stop_pedal "pauses-$1" > /dev/null
    echo "== pauses-$1 $2 | $before | $after"
}

case_pauses() {
    local pedal_port before from
    pauses_start
    "$tool" update Vigilon > /tmp/screen.txt 2>&1 &
    local screen=$!
    pauses_wait 1
    from=$pauses_at
    wait $screen
    local seconds=$(( $(now_ms) - from ))
    echo "== pauses-alone-screen"
    cat /tmp/screen.txt
    pauses_end alone "$seconds"

    pauses_start
    ulimit -c unlimited 2> /dev/null
    echo '/tmp/core.%p' > /proc/sys/kernel/core_pattern 2> /dev/null
    env --default-signal=PIPE "$program" --autoupdate --outputname Vigilon > /tmp/program-output.txt 2>&1 &
    local pid=$!
    pauses_wait 2
    from=$pauses_at
    kill -TERM $pid
    local started=$EPOCHSECONDS
    while [ -d /proc/$pid ] && (( EPOCHSECONDS - started < 40 )); do nap 0.05; done
    seconds=$(( $(now_ms) - from ))
    wait $pid
    local status=$?
    [ -f /tmp/core.$pid ] && echo "== pauses-stopped-core yes"
    rm -f /tmp/core.$pid
    pauses_end stopped "$status $seconds"
}

[ $# -gt 0 ] || set -- patchbay ends again pipewire intruder pwendings jack jackraw rawholder keeper pauses
# A case may carry an argument after a colon: pwendings:10.
for c in "$@"; do
    whole_image
    echo "== case ${c%%:*}"
    case_started=$EPOCHSECONDS
    if [[ $c == *:* ]]; then "case_${c%%:*}" "${c#*:}"; else "case_$c"; fi
    echo "== ${c%%:*}-case-seconds $(( EPOCHSECONDS - case_started ))"
done
