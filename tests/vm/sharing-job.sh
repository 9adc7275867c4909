# Inside the guest: updates to the pedal as a USB-MIDI device (usb-pedal.sh)
# while other programs are connected to its port or hold it, as on a
# musician's desktop. Each case prints "== case NAME", what the stand-in saw
# under "== NAME-pedal", and the connections into the pedal's port before and
# after as "client:port" lists.
# Arguments: the program, guest_tool, pedal_stand_in; then the names of the
# cases to run (all by default).
program=$1 tool=$2 pedal=$3
shift 3
trap '' PIPE
here=$(dirname "$0")
. "$here/usb-pedal.sh"
usb_pedal_modules || { echo "sharing-job: cannot load the USB modules"; exit 1; }
usb_pedal_gadget || { echo "sharing-job: cannot make the gadget"; exit 1; }
"$tool" desktop

client_named() { # the sequencer client of that name
    sed -n "s/^Client *\([0-9]*\) : \"$1\".*/\1/p" /proc/asound/seq/clients | head -n 1
}

# What is connected to write into the pedal's port, sorted, one line.
into_pedal() {
    awk '/^Client/ { c = ($0 ~ /: "Vigilon" /) } c && /Connected From:/ { sub(/.*Connected From: /, ""); print }' \
        /proc/asound/seq/clients | tr ',' '\n' | sed 's/^ *//; s/\[.*//' | sort | tr '\n' ' ' | sed 's/ $//'
}

# (a) A patchbay connection from Midi Through into the pedal's port, made
# before the program starts; during the update, another one is tried from a
# VirMIDI port.
case_patchbay() {
    start_pedal gadget
    local pedal_port="$(client_named Vigilon):0"
    aconnect 14:0 "$pedal_port"
    echo "== patchbay-before $(into_pedal)"
    local virmidi=$(client_named "Virtual Raw MIDI 0-0")
    ( for i in $(seq 600); do [ "$(grep -c '^message' /tmp/pedal.txt)" -ge 100 ] && break; sleep 0.05; done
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

# PipeWire and WirePlumber as Debian ships them, with a MIDI link active:
# its bridge (client PipeWire-RT-Event, whose number start_pipewire leaves
# in $bridge) connects to every port, the pedal's too. Started after the
# pedal, whose gadget side the bridge would otherwise hold as well.
start_pipewire() {
    export XDG_RUNTIME_DIR=/run/pipewire-user
    rm -rf "$XDG_RUNTIME_DIR" && mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3> /tmp/dbus.pid)
    export DBUS_SESSION_BUS_ADDRESS
    # The guest has neither Bluetooth nor logind, without which WirePlumber quits.
    rm -rf /tmp/wireplumber && cp -r /usr/share/wireplumber /tmp/wireplumber
    sed -i 's/^bluez_monitor.enabled = true/bluez_monitor.enabled = false/; s/\["with-logind"\] = true/["with-logind"] = false/' \
        /tmp/wireplumber/bluetooth.lua.d/50-bluez-config.lua
    pipewire > /tmp/pipewire.txt 2>&1 &
    pipewire_pid=$!
    for i in $(seq 200); do pw-cli info 0 > /dev/null 2>&1 && break; sleep 0.1; done
    WIREPLUMBER_CONFIG_DIR=/tmp/wireplumber wireplumber > /tmp/wireplumber.txt 2>&1 &
    wireplumber_pid=$!
    for i in $(seq 600); do pw-cli ls Node 2>/dev/null | grep -q Midi-Bridge && break; sleep 0.1; done
    pw-mididump > /dev/null 2>&1 &
    mididump_pid=$!
    local from to
    for i in $(seq 300); do
        from=$(pw-link -o 2>/dev/null | grep '^Midi-Bridge:' | grep -i 'through' | head -n 1)
        to=$(pw-link -i 2>/dev/null | grep -i 'dump' | head -n 1)
        [ -n "$from" ] && [ -n "$to" ] && break
        sleep 0.1
    done
    pw-link "$from" "$to" > /tmp/pw-link.txt 2>&1
    for i in $(seq 300); do
        bridge=$(client_named PipeWire-RT-Event)
        [ -n "$bridge" ] && into_pedal | grep -q "^$bridge:\| $bridge:" && break
        sleep 0.1
    done
}

stop_pipewire() {
    kill $mididump_pid $wireplumber_pid $pipewire_pid 2>/dev/null
    wait $mididump_pid $wireplumber_pid $pipewire_pid 2>/dev/null
    kill "$(cat /tmp/dbus.pid)" 2>/dev/null
}

# (b) An update beside PipeWire's bridge.
case_pipewire() {
    start_pedal gadget
    start_pipewire
    echo "== pipewire-bridge $bridge"
    echo "== pipewire-before $(into_pedal)"
    run_program pipewire 120
    sleep 1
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
    ( for i in $(seq 600); do [ "$(grep -c '^message' /tmp/pedal.txt)" -ge 200 ] && break; sleep 0.05; done
      timeout 20 aplaymidi -p Vigilon:0 /tmp/notes.mid > /dev/null 2>&1 ) &
    local player=$!
    echo "== intruder-screen"
    "$tool" update Vigilon | uniq
    wait $player
    stop_pipewire
    stop_pedal intruder
}

# bridge_on_pedal: waits until PipeWire's bridge is connected into the
# pedal's port (it connects to each port that comes); says whether it is.
bridge_on_pedal() {
    for i in $(seq 300); do
        into_pedal | grep -q "^$bridge:\| $bridge:" && return 0
        sleep 0.1
    done
    return 1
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
    for i in $(seq 60); do [ "$(grep -c '^plugged' /tmp/pedal.txt)" -ge 2 ] && break; sleep 0.05; done
    stop_pedal "$name" > /tmp/pedal-run.txt
    echo "== $name $(sed -n 's/^== .*-exit //p' /tmp/run.txt) $(awk '/^end/ { print $3, $2, $5 }' /tmp/pedal.txt) $beside"
}

# Every ending beside PipeWire's bridge, as on the raw road: a restart at
# once, 5 ms and 50 ms after the last message (with a number, pwendings:10,
# each that many times), a 2 s pause, a pedal that stops taking data, and the whole image on a busy
# machine (two busy loops). PipeWire starts once, and its bridge connects
# to the pedal each time it comes.
case_pwendings() {
    local runs=${1:-1}
    [[ $runs =~ ^[0-9]+$ ]] || runs=1
    # The pedal as the USB/IP device throughout: PipeWire, running all along,
    # would hold a gadget's other side too.
    start_pedal usbip
    start_pipewire
    # The endings are this case's subject: it starts once WirePlumber has
    # settled. An update in the first seconds after PipeWire's start has
    # crashed the program now and then in this guest (SIGSEGV, SIGABRT),
    # which is not understood yet.
    sleep 10
    stop_pedal pwendings-first > /dev/null
    echo "== pwendings-runs $runs"
    for run in $(seq "$runs"); do
        beside_run "pwrestart0ms-$run" 120 usbip --restart-at-end
        beside_run "pwrestart5ms-$run" 120 usbip --restart-at-end --restart-delay 5
        beside_run "pwrestart50ms-$run" 120 usbip --restart-at-end --restart-delay 50
    done
    beside_run pwpause 120 usbip --pause-after 200 2000
    local started=$(date +%s%N)
    beside_run pwstall 60 usbip --stall-after 150
    echo "== pwstall-seconds $(( ($(date +%s%N) - started) / 1000000000 ))"
    sh -c 'while :; do :; done' & local busy1=$!
    sh -c 'while :; do :; done' & local busy2=$!
    beside_run pwbusy 180 usbip
    kill $busy1 $busy2; wait $busy1 $busy2 2>/dev/null
    echo "== pwendings-running $(kill -0 $pipewire_pid 2>/dev/null && kill -0 $wireplumber_pid 2>/dev/null && echo yes || echo no)"
    stop_pipewire
}

# The pedal's sound card number.
pedal_card() {
    sed -n 's/^ *\([0-9]*\) \[.*\]: .* - Vigilon$/\1/p' /proc/asound/cards | head -n 1
}

# raw_output_held CARD: waits up to 10 s until a program has the card's
# first raw MIDI device open.
raw_output_held() {
    for i in $(seq 100); do grep -q 'Owner PID' "/proc/asound/card$1/midi0" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

# JACK with the dummy backend and no realtime; extra arguments before the
# backend's (-X alsarawmidi: JACK's own raw MIDI driver).
start_jack() {
    export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    jackd --no-realtime "$@" -d dummy -r 48000 -p 1024 > /tmp/jackd.txt 2>&1 &
    jackd_pid=$!
    for i in $(seq 300); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done
}

# An update beside a2jmidid, which exports the hardware ports to JACK and
# connects into the pedal's port from a port that no other program may
# unsubscribe.
case_jack() {
    start_pedal usbip
    start_jack
    a2jmidid -e > /tmp/a2jmidid.txt 2>&1 &
    local a2j_pid=$! a2j
    for i in $(seq 300); do
        a2j=$(client_named a2jmidid)
        [ -n "$a2j" ] && into_pedal | grep -q "^$a2j:\| $a2j:" && break
        sleep 0.1
    done
    echo "== jack-a2j $a2j"
    echo "== jack-before $(into_pedal)"
    run_program jack 40
    sleep 1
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

[ $# -gt 0 ] || set -- patchbay pipewire intruder pwendings jack jackraw rawholder
# A case may carry an argument after a colon: pwendings:10.
for c in "$@"; do
    echo "== case ${c%%:*}"
    if [[ $c == *:* ]]; then "case_${c%%:*}" "${c#*:}"; else "case_$c"; fi
done
