# Sourced by guest jobs: the sequencer's clients and the connections into
# the pedal's port, and PipeWire with WirePlumber beside them.

client_named() { # the sequencer client of that name
    sed -n "s/^Client *\([0-9]*\) : \"$1\".*/\1/p" /proc/asound/seq/clients | head -n 1
}

# What is connected to write into the pedal's port, sorted, one line.
into_pedal() {
    awk '/^Client/ { c = ($0 ~ /: "Vigilon" /) } c && /Connected From:/ { sub(/.*Connected From: /, ""); print }' \
        /proc/asound/seq/clients | tr ',' '\n' | sed 's/^ *//; s/\[.*//' | sort | tr '\n' ' ' | sed 's/ $//'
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
    for i in $(seq 200); do pw-cli info 0 > /dev/null 2>&1 && break; nap 0.1; done
    WIREPLUMBER_CONFIG_DIR=/tmp/wireplumber wireplumber > /tmp/wireplumber.txt 2>&1 &
    wireplumber_pid=$!
    for i in $(seq 600); do pw-cli ls Node 2>/dev/null | grep -q Midi-Bridge && break; nap 0.1; done
    pw-mididump > /dev/null 2>&1 &
    mididump_pid=$!
    local from to
    for i in $(seq 300); do
        from=$(pw-link -o 2>/dev/null | grep '^Midi-Bridge:' | grep -i 'through' | head -n 1)
        to=$(pw-link -i 2>/dev/null | grep -i 'dump' | head -n 1)
        [ -n "$from" ] && [ -n "$to" ] && break
        nap 0.1
    done
    pw-link "$from" "$to" > /tmp/pw-link.txt 2>&1
    for i in $(seq 300); do
        bridge=$(client_named PipeWire-RT-Event)
        [ -n "$bridge" ] && into_pedal | grep -q "^$bridge:\| $bridge:" && break
        nap 0.1
    done
}

stop_pipewire() {
    kill $mididump_pid $wireplumber_pid $pipewire_pid 2>/dev/null
    wait $mididump_pid $wireplumber_pid $pipewire_pid 2>/dev/null
    kill "$(cat /tmp/dbus.pid)" 2>/dev/null
}

# bridge_on_pedal: waits until PipeWire's bridge is connected into the
# pedal's port (it connects to each port that comes); says whether it is.
bridge_on_pedal() {
    for i in $(seq 300); do
        into_pedal | grep -q "^$bridge:\| $bridge:" && return 0
        nap 0.1
    done
    return 1
}

