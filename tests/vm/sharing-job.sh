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
    run_program pipewire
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

# (c) A program holds the pedal's raw MIDI output itself.
case_rawholder() {
    start_pedal gadget
    local card=$(sed -n 's/^ *\([0-9]*\) \[.*\]: .* - Vigilon$/\1/p' /proc/asound/cards | head -n 1)
    python3 -c 'import sys, time; f = open(sys.argv[1], "wb"); time.sleep(120)' "/dev/snd/midiC${card}D0" &
    local holder=$!
    for i in $(seq 100); do grep -q 'Owner PID' "/proc/asound/card$card/midi0" 2>/dev/null && break; sleep 0.05; done
    echo "== rawholder-pid $holder"
    echo "== rawholder-screen"
    "$tool" update Vigilon
    kill $holder; wait $holder 2>/dev/null
    stop_pedal rawholder
}

[ $# -gt 0 ] || set -- patchbay pipewire intruder rawholder
for c in "$@"; do
    echo "== case $c"
    "case_$c"
done
