# Sourced by guest jobs: the pedal as a USB-MIDI device, made from the
# guest kernel's own USB stack, the same kernel then seeing it as a USB
# device "Vigilon" (sequencer port "Vigilon MIDI 1", a raw MIDI device of its
# own). Two ways to make it, both read by tests/vm/PedalStandIn.cpp:
#   usb_pedal_gadget    configfs makes a USB gadget (manufacturer "Halvex",
#                       product "Vigilon", one MIDI function with a port each
#                       way) on dummy_hcd; the stand-in plugs it in
#   the stand-in's usbip mode needs only usb_pedal_modules: the stand-in is
#                       the device itself, on the USB/IP host controller
# Nothing in the guest loads drivers on demand, so every module is loaded
# here, snd-usb-audio before anything is plugged in.

usb_pedal_gadget_dir=/sys/kernel/config/usb_gadget/vigilon

# Extra arguments go to snd-seq-midi (say output_buffer_size=256).
usb_pedal_modules() {
    modprobe dummy_hcd && modprobe libcomposite && modprobe usb_f_midi && modprobe vhci-hcd \
        && modprobe snd-usb-audio && modprobe snd-seq-midi "$@"
}

usb_pedal_gadget() {
    local g=$usb_pedal_gadget_dir
    mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config || return 1
    mkdir -p "$g/strings/0x409" "$g/functions/midi.pedal" "$g/configs/c.1" || return 1
    echo 0x1209 > "$g/idVendor"     # pid.codes' test vendor id
    echo 0x0001 > "$g/idProduct"
    echo Halvex > "$g/strings/0x409/manufacturer"
    echo Vigilon > "$g/strings/0x409/product"
    echo 1 > "$g/functions/midi.pedal/in_ports"
    echo 1 > "$g/functions/midi.pedal/out_ports"
    [ -e "$g/configs/c.1/midi.pedal" ] || ln -s "$g/functions/midi.pedal" "$g/configs/c.1/"
}

# Waits until the host sees the pedal (its sequencer port), or until it has
# gone (with "gone"); at most 20 s.
usb_pedal_wait() {
    local i
    for i in $(seq 400); do
        if grep -q '"Vigilon MIDI 1"' /proc/asound/seq/clients 2>/dev/null; then
            [ "${1:-}" = gone ] || return 0
        else
            [ "${1:-}" = gone ] && return 0
        fi
        sleep 0.05
    done
    return 1
}

# What a job that sources this file may use once it has set program (the
# Linux program), tool (guest_tool) and pedal (pedal_stand_in).

# start_pedal gadget|usbip [OPTIONS]: the stand-in, until stop_pedal.
start_pedal() {
    local mode=$1
    shift
    if [ "$mode" = gadget ]; then
        "$pedal" gadget "$usb_pedal_gadget_dir" "$@" > /tmp/pedal.txt 2>&1 &
    else
        "$pedal" usbip "$@" > /tmp/pedal.txt 2>&1 &
    fi
    pedal_pid=$!
    usb_pedal_wait || echo "usb-job: the pedal did not come" >> /tmp/pedal.txt
}

stop_pedal() {
    sleep 0.5
    kill -TERM $pedal_pid 2>/dev/null
    wait $pedal_pid 2>/dev/null
    usb_pedal_wait gone
    echo "== $1-pedal"
    cat /tmp/pedal.txt
}

# run_program NAME [SECONDS]: an unattended update by name; a program still
# open after SECONDS (a failed update stays open) is counted and closed.
# A program that ends by a signal leaves its last output and, where it
# left a core, the stacks of its threads in the job's output, for the
# developer to read.
run_program() {
    local name=$1 limit=${2:-45} started
    ulimit -c unlimited 2> /dev/null
    echo '/tmp/core.%p' > /proc/sys/kernel/core_pattern 2> /dev/null
    "$program" --autoupdate --outputname Vigilon > /tmp/program-output.txt 2>&1 &
    local pid=$! started=$(date +%s)
    while [ -d /proc/$pid ] && [ $(( $(date +%s) - started )) -lt "$limit" ]; do sleep 0.2; done
    if [ -d /proc/$pid ]; then
        echo "== $name-windows $("$tool" windows $pid 1)"
        "$tool" close $pid > /dev/null
    fi
    wait $pid
    local status=$?
    echo "== $name-exit $status"
    if [ $status -gt 128 ] && [ $status -ne 137 ]; then
        echo "run_program: $name ended by signal $((status - 128)); its last output:"
        tail -n 80 /tmp/program-output.txt
        [ -f /tmp/core.$pid ] && gdb -q -batch -ex 'thread apply all bt 30' "$program" /tmp/core.$pid 2>&1 | tail -n 200
    fi
    rm -f /tmp/core.$pid
}

# make_notes: /tmp/notes.mid, 4000 notes for another program to play.
make_notes() {
    python3 -c '
import struct, sys
notes = b"".join(bytes([0x00, 0x90, 60 + i % 12, 100, 0x10, 0x80, 60 + i % 12, 0]) for i in range(4000))
track = notes + bytes([0x00, 0xFF, 0x2F, 0x00])
sys.stdout.buffer.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)
' > /tmp/notes.mid
}
