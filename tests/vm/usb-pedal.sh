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

# Waiting, counting and reading the clock without a process of their own:
# under emulation every process a job starts costs the guest's one processor
# tens of milliseconds, which the program under test then lacks (a job that
# polls with sleep and grep halves its speed). nap SECONDS sleeps; the clock
# is bash's EPOCHSECONDS and EPOCHREALTIME.
rm -f /tmp/nap.fifo
mkfifo /tmp/nap.fifo
exec {nap_fd}<> /tmp/nap.fifo
nap() { read -rt "$1" -u "$nap_fd" _; :; }

# Milliseconds on the clock.
now_ms() { local t=${EPOCHREALTIME/./}; echo $(( t / 1000 )); }

# Whether a file's text holds a string, read without a process.
file_has() { local text=; [ -r "$1" ] && IFS= read -rd '' text < "$1"; [[ $text == *"$2"* ]]; }

# Waits until the host sees the pedal (its sequencer port), or until it has
# gone (with "gone"); at most 20 s.
usb_pedal_wait() {
    local until=$(( EPOCHSECONDS + 20 ))
    while (( EPOCHSECONDS <= until )); do
        if file_has /proc/asound/seq/clients '"Vigilon MIDI 1"'; then
            [ "${1:-}" = gone ] || return 0
        else
            [ "${1:-}" = gone ] && return 0
        fi
        nap 0.05
    done
    return 1
}

# What a job that sources this file may use once it has set program (the
# Linux program), tool (guest_tool) and pedal (pedal_stand_in).

# start_pedal gadget|usbip [OPTIONS]: the stand-in, until stop_pedal.
start_pedal() {
    local mode=$1
    shift
    : > /tmp/pedal.txt
    pedal_follow
    if [ "$mode" = gadget ]; then
        "$pedal" gadget "$usb_pedal_gadget_dir" "$@" >> /tmp/pedal.txt 2>&1 &
    else
        "$pedal" usbip "$@" >> /tmp/pedal.txt 2>&1 &
    fi
    pedal_pid=$!
    usb_pedal_wait || echo "usb-job: the pedal did not come" >> /tmp/pedal.txt
}

# The stand-in's account as it grows (/tmp/pedal.txt), followed through a
# file descriptor of its own: pedal_follow starts anew (a background
# subshell calls it too, for an offset of its own), pedal_wait KIND N
# [SECONDS] waits until that many of its lines of KIND (message, plugged,
# end, paused) are in, at most SECONDS (30); false if they never came.
pedal_follow() {
    [ -n "${pedal_fd:-}" ] && exec {pedal_fd}<&-
    exec {pedal_fd}< /tmp/pedal.txt
    pedal_message=0 pedal_plugged=0 pedal_end=0 pedal_paused=0 pedal_partial=
}

pedal_read() {
    local line
    while IFS= read -r -u "$pedal_fd" line; do
        line=$pedal_partial$line pedal_partial=
        case $line in
            message*) pedal_message=$(( pedal_message + 1 )) ;;
            plugged*) pedal_plugged=$(( pedal_plugged + 1 )) ;;
            end*) pedal_end=$(( pedal_end + 1 )) ;;
            paused*) pedal_paused=$(( pedal_paused + 1 )) ;;
        esac
    done
    pedal_partial+=$line
}

pedal_wait() {
    local -n count=pedal_$1
    local until=$(( EPOCHSECONDS + ${3:-30} ))
    while pedal_read; (( count < $2 && EPOCHSECONDS <= until )); do nap 0.05; done
    (( count >= $2 ))
}

stop_pedal() {
    nap 0.5
    kill -TERM $pedal_pid 2>/dev/null
    wait $pedal_pid 2>/dev/null
    usb_pedal_wait gone
    echo "== $1-pedal"
    cat /tmp/pedal.txt
}

# run_program NAME [SECONDS [PICK...]]: an unattended update, by name unless
# PICK gives other options (--outputid N); a program still open after
# SECONDS (45 by default; a failed update stays open) is counted and closed.
# A program that ends by a signal leaves its last output and, where it
# left a core, the stacks of its threads in the job's output, for the
# developer to read.
run_program() {
    local name=$1 limit=${2:-45} started
    shift; [ $# -gt 0 ] && shift
    [ $# -gt 0 ] || set -- --outputname Vigilon
    ulimit -c unlimited 2> /dev/null
    echo '/tmp/core.%p' > /proc/sys/kernel/core_pattern 2> /dev/null
    "$program" --autoupdate "$@" > /tmp/program-output.txt 2>&1 &
    local pid=$! started=$EPOCHSECONDS
    while [ -d /proc/$pid ] && (( EPOCHSECONDS - started < limit )); do nap 0.2; done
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

# The short image (tests/CMakeLists.txt): a folder with FirmwareUpdater,
# guest_tool and pedal_stand_in built with an image of the same messages as
# far as it goes, for the cases that prove how an update ends or what
# becomes of other programs' connections. images_from DIR (after program,
# tool and pedal are set) prints "== image-whole N" and "== image-short N";
# short_image points program, tool and pedal at the short image's, until
# whole_image points them back (each case starts with the whole image).
# Without the folder, the short image is the whole one.
images_from() {
    whole_programs=("$program" "$tool" "$pedal")
    short_dir=$1
    [ -n "$short_dir" ] && [ -x "$short_dir/pedal_stand_in" ] || short_dir=
    whole_messages=$("$pedal" count)
    short_messages=$whole_messages
    [ -n "$short_dir" ] && short_messages=$("$short_dir/pedal_stand_in" count)
    messages=$whole_messages
    echo "== image-whole $whole_messages"
    echo "== image-short $short_messages"
}

short_image() {
    [ -n "$short_dir" ] && program=$short_dir/FirmwareUpdater tool=$short_dir/guest_tool pedal=$short_dir/pedal_stand_in
    messages=$short_messages
}

whole_image() {
    program=${whole_programs[0]} tool=${whole_programs[1]} pedal=${whole_programs[2]}
    messages=$whole_messages
}

# at N: message N of the whole image, as far into the image in use.
at() { echo $(( $1 * messages / whole_messages )); }
