# Inside the guest: updates to the pedal as a USB-MIDI device (usb-pedal.sh,
# pedal_stand_in), one case after another in one boot. Each case prints
# "== case NAME", what the stand-in saw under "== NAME-pedal", and what the
# sender did under further "== NAME-..." lines.
# Arguments: the program, guest_tool, pedal_stand_in, FirmwareUpdater.exe
# and a wine prefix (or "" ""), the folder of the short image's programs (or
# ""); then the names of the cases to run (all by default). The cases that
# prove an ending run the short image (usb-pedal.sh), the others the whole.
program=$1 tool=$2 pedal=$3 exe=$4 prefix=$5 short=$6
shift 6
# A helper that has ended must not end the job (the cases judge what it did).
trap '' PIPE
here=$(dirname "$0")
. "$here/usb-pedal.sh"
usb_pedal_modules || { echo "usb-job: cannot load the USB modules"; exit 1; }
usb_pedal_gadget || { echo "usb-job: cannot make the gadget"; exit 1; }
"$tool" desktop
images_from "$short"

# logind's stand-in, python3-dbusmock's template, on a bus of the job's own
# that the programs take for the system bus (started on first use).
# lock_watch NAME MESSAGE: once the pedal has that many messages, whether
# the program holds its lock ("== NAME-lock-during N", N locks); lock_seen
# waits until it has looked (asking logind's stand-in takes a while on the
# emulated processor: an ending that the case makes itself waits for it);
# lock_after NAME, once the program has ended ("== NAME-lock-after N").
start_logind() {
    [ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] && return 0
    DBUS_SYSTEM_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1)
    export DBUS_SYSTEM_BUS_ADDRESS
    /usr/bin/python3 -m dbusmock --system --template logind > /dev/null 2>&1 &
    local until=$(( EPOCHSECONDS + 60 ))
    until locks > /dev/null || (( EPOCHSECONDS > until )); do nap 0.5; done
}
locks() {
    local list
    list=$(dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
        org.freedesktop.login1.Manager.ListInhibitors 2> /dev/null) || return 1
    grep -c "Updating the pedal's firmware" <<< "$list"
    return 0
}
lock_watch() {
    start_logind
    rm -f /tmp/lock-during.txt
    ( pedal_follow; pedal_wait message "$2" 60; echo "== $1-lock-during $(locks)" > /tmp/lock-during.txt ) &
    lock_watcher=$!
}
lock_seen() {
    local until=$(( EPOCHSECONDS + 60 ))
    until [ -s /tmp/lock-during.txt ] || (( EPOCHSECONDS > until )); do nap 0.05; done
}
lock_after() {
    wait $lock_watcher
    cat /tmp/lock-during.txt
    nap 0.5 # the stand-in lets go on its own main loop
    echo "== $1-lock-after $(locks)"
}

# An installer's update: the number that --list prints for the pedal, then
# --outputid with it. "== whole-list" has what --list printed, "== whole-id"
# the pedal's number and --list's exit code. Suspend and shutdown wait for
# it (logind's lock, held at message 200, gone at the end).
case_whole() {
    start_pedal gadget
    "$program" --list > /tmp/list.txt 2> /dev/null
    local listed=$?
    local id=$(awk -F'\t' '$2 == "Vigilon MIDI 1" { print $1; exit }' /tmp/list.txt)
    echo "== whole-id ${id:-none} $listed"
    echo "== whole-list"
    cat /tmp/list.txt
    lock_watch whole 200
    run_program whole 45 --outputid "${id:-0}"
    lock_after whole
    stop_pedal whole
}

# Unplugged after message 300 (of the whole image) and plugged back 3 s
# later; logind's lock is held at message 50 (well before the unplug, for
# the time that looking at it takes) and gone once the program is closed.
case_unplugged() {
    short_image
    echo "== unplugged-after $(at 300)"
    start_pedal gadget --unplug-after "$(at 300)" --replug-after 3
    lock_watch unplugged "$(at 50)"
    run_program unplugged 25
    lock_after unplugged
    stop_pedal unplugged
}

# Ended by SIGTERM mid-run (at message 60, once the lock has been looked
# at), as a shutdown or a session's end does: logind's lock is gone with it.
case_term() {
    short_image
    start_pedal gadget
    lock_watch term "$(at 40)"
    "$program" --autoupdate --outputname Vigilon > /dev/null 2>&1 &
    local pid=$!
    pedal_follow
    pedal_wait message "$(at 60)" 60
    lock_seen
    kill -TERM $pid
    wait $pid
    echo "== term-exit $?"
    lock_after term
    stop_pedal term
}

# The pedal restarts the moment it has the last message.
case_restart() {
    short_image
    start_pedal gadget --restart-at-end
    run_program restart
    # Back on the bus, and a moment to show that nothing more comes.
    pedal_wait plugged 2 10
    nap 1
    stop_pedal restart
}

# The notes under the bar after a whole update, on the update screen
# (guest_tool update, which waits 5 s for a restart in place of 30): a pedal
# that restarts at the end and comes back a second later, then one that
# takes the image and stays. "== notes-restart" and "== notes-stays" have
# the screen's lines.
case_notes() {
    short_image
    start_pedal gadget --restart-at-end
    echo "== notes-restart"
    "$tool" update Vigilon 10 5000
    stop_pedal notes-restart
    start_pedal gadget
    echo "== notes-stays"
    "$tool" update Vigilon 8 5000
    stop_pedal notes-stays
}

# An account that may not use the sound devices (in the guest, /dev/snd is
# root's alone), with the pedal plugged in: --list's answer, what the update
# screen shows ("== noaccess-screen", guest_tool as that account) and the
# program's own start, which shows its window and a warning and exits 1 once
# closed.
case_noaccess() {
    start_pedal gadget
    mkdir -p /tmp/nobody && chown 65534:65534 /tmp/nobody
    printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp/nobody "$@"\n' \
        > /tmp/as-nobody
    chmod +x /tmp/as-nobody
    echo "== noaccess-seq $(stat -c '%a %u' /dev/snd/seq)"
    /tmp/as-nobody "$program" --list > /tmp/list-out.txt 2> /tmp/list-err.txt
    echo "== noaccess-list $? $(wc -l < /tmp/list-out.txt)"
    echo "== noaccess-list-error $(grep '^FirmwareUpdater: ' /tmp/list-err.txt)"
    echo "== noaccess-screen"
    /tmp/as-nobody "$tool" update Vigilon
    printf '#!/bin/sh\nexec /tmp/as-nobody %s "$@"\n' "$program" > /tmp/nobody-program
    chmod +x /tmp/nobody-program
    local saved=$program
    program=/tmp/nobody-program
    run_program noaccess 8
    program=$saved
    stop_pedal noaccess
}

# restart_runs NAME RUNS [STAND-IN OPTIONS]: RUNS updates in a row to a pedal
# that restarts at the end; "== NAME-runs R", then "== NAME-I EXIT WHOLE
# LATE" for each run (the program's exit code, the whole messages the pedal
# had, the bytes that came after it was back).
restart_runs() {
    local name=$1 runs=$2
    shift 2
    echo "== $name-runs $runs"
    for run in $(seq "$runs"); do
        start_pedal "$@"
        run_program "$name-run" > /tmp/run.txt
        pedal_wait plugged 2 10
        stop_pedal "$name-run" > /dev/null
        echo "== $name-$run $(sed -n 's/^== .*-exit //p' /tmp/run.txt) $(awk '/^end/ { print $3, $5 }' /tmp/pedal.txt)"
    done
}

# The restart a few milliseconds and 50 ms after the last message; with a
# number (restarts:20) each of the three that many times.
case_restarts() {
    short_image
    local runs=${1:-1}
    [[ $runs =~ ^[0-9]+$ ]] || runs=1
    restart_runs restart0ms "$runs" gadget --restart-at-end
    restart_runs restart5ms "$runs" gadget --restart-at-end --restart-delay 5
    restart_runs restart50ms "$runs" gadget --restart-at-end --restart-delay 50
}

# Unplugged on the first transfer of the last message, which the pedal
# never takes: not an update done.
case_unpluginlast() {
    short_image
    start_pedal usbip --unplug-in-last
    run_program unpluginlast 25
    stop_pedal unpluginlast
}

# The kernel's bridge with a small buffer, as for a device slower than it is
# offered: the program does not go through it.
case_smallbuffer() {
    short_image
    rmmod snd-seq-midi && modprobe snd-seq-midi output_buffer_size=256
    start_pedal gadget
    run_program smallbuffer
    stop_pedal smallbuffer
    rmmod snd-seq-midi && modprobe snd-seq-midi
}

# A pedal that takes no data for two seconds after message 200, as one that
# erases its flash.
case_pause() {
    short_image
    echo "== pause-after $(at 200)"
    start_pedal usbip --pause-after "$(at 200)" 2000
    run_program pause
    stop_pedal pause
}

# A pedal that takes no data at all after message 150: the status line as
# the program shows it.
case_stall() {
    short_image
    echo "== stall-after $(at 150)"
    start_pedal usbip --stall-after "$(at 150)"
    echo "== stall-screen"
    "$tool" update Vigilon
    stop_pedal stall
}

# Another program plays notes to the pedal's port while the update runs.
case_otherprogram() {
    make_notes
    start_pedal gadget
    ( pedal_follow; pedal_wait message 50 30
      timeout 30 aplaymidi -p Vigilon:0 /tmp/notes.mid > /tmp/aplaymidi.txt 2>&1
      echo $? > /tmp/aplaymidi.status ) &
    local player=$!
    run_program otherprogram
    wait $player
    echo "== otherprogram-aplaymidi $(cat /tmp/aplaymidi.status)"
    cat /tmp/aplaymidi.txt
    stop_pedal otherprogram
}

# sender_start NAME: guest_tool holding the output NAME open, sending once
# for each sender_send; sender_stop ends it.
sender_start() {
    rm -f /tmp/send.fifo /tmp/send.txt
    mkfifo /tmp/send.fifo
    "$tool" send "$1" < /tmp/send.fifo > /tmp/send.txt 2> /tmp/send.err &
    sender_pid=$!
    # Holds the pipe open between sends; its end is the sender's.
    sleep 600 > /tmp/send.fifo &
    sender_holder=$!
    local i
    for i in $(seq 200); do file_has /tmp/send.txt opened && break; nap 0.05; done
}

sender_send() {
    local lines=$(wc -l < /tmp/send.txt)
    echo send > /tmp/send.fifo
    local i
    for i in $(seq 200); do [ "$(wc -l < /tmp/send.txt)" -gt "$lines" ] && break; nap 0.05; done
}

sender_stop() {
    kill $sender_holder
    wait $sender_holder $sender_pid 2>/dev/null
}

client_of() { # the sequencer client of that name, read without opening one
    # (aconnect would, and could take the very number the test watches for)
    sed -n "s/^Client *\([0-9]*\) : \"$1\".*/\1/p" /proc/asound/seq/clients | head -n 1
}

# A device replaced since the program opened it: the next send fails and
# reaches nobody. First another program's port: aseqdump, gone and started
# again, which takes the same client number.
case_replaced() {
    stdbuf -oL aseqdump > /tmp/first.txt 2>&1 &
    local first=$!
    for i in $(seq 100); do [ -n "$(client_of aseqdump)" ] && break; nap 0.05; done
    local address=$(client_of aseqdump)
    sender_start aseqdump
    sender_send
    kill $first; wait $first 2>/dev/null
    stdbuf -oL aseqdump > /tmp/second.txt 2>&1 &
    local second=$!
    for i in $(seq 100); do [ -n "$(client_of aseqdump)" ] && break; nap 0.05; done
    echo "== replaced-addresses $address $(client_of aseqdump)"
    sender_send
    sender_stop
    kill $second; wait $second 2>/dev/null
    echo "== replaced-sends"
    cat /tmp/send.txt
    echo "== replaced-first $(grep -c 'System exclusive' /tmp/first.txt)"
    echo "== replaced-second $(grep -c 'System exclusive' /tmp/second.txt)"

    # Then the pedal, unplugged and plugged back in while the program holds it.
    start_pedal gadget
    sender_start 'Vigilon MIDI 1'
    sender_send
    kill -USR1 $pedal_pid
    usb_pedal_wait gone
    kill -USR2 $pedal_pid
    usb_pedal_wait
    sender_send
    sender_stop
    echo "== replacedpedal-sends"
    cat /tmp/send.txt
    stop_pedal replacedpedal
}

# The pedal plugged in after the program started: a second later the user
# picks it from the list and clicks the update button, as in the help's
# procedure. Then it is unplugged while the program sits idle.
case_hotplug() {
    "$program" > /dev/null 2>&1 &
    local pid=$!
    "$tool" windows $pid 1 > /dev/null
    start_pedal gadget
    nap 1
    # Its place in the list, counted among the devices (what the chooser
    # shows is checked below by its effect: the update reaches the pedal).
    local place=$("$tool" devices | awk -F'\t' '$2 != "(Disconnected)" { n++ } $2 == "Vigilon MIDI 1" { print n; exit }')
    echo "== hotplug-place $place"
    "$tool" pick $pid "${place:-1}"
    "$tool" click-update $pid
    pedal_wait message "$messages" 120
    nap 1
    echo "== hotplug-button-after $("$tool" button $pid)"
    kill -USR1 $pedal_pid
    usb_pedal_wait gone
    nap 1
    echo "== hotplug-button-unplugged $("$tool" button $pid)"
    echo "== hotplug-windows $("$tool" windows $pid 1)"
    "$tool" close $pid > /dev/null
    wait $pid
    echo "== hotplug-exit $?"
    stop_pedal hotplug

    # The chooser on its own, as the program builds it: the pedal comes,
    # is opened, and goes.
    "$tool" follow "Vigilon MIDI 1" > /tmp/follow.txt 2> /dev/null &
    local follower=$!
    nap 1
    start_pedal gadget
    for i in $(seq 100); do file_has /tmp/follow.txt listed && break; nap 0.1; done
    # It opens the pedal once it has listed it: unplugged once it holds the
    # pedal's MIDI device.
    local card=$(sed -n 's/^ *\([0-9]*\) \[.*\]: .* - Vigilon$/\1/p' /proc/asound/cards | head -n 1)
    for i in $(seq 100); do file_has "/proc/asound/card$card/midi0" 'Owner PID' && break; nap 0.1; done
    kill -USR1 $pedal_pid
    wait $follower
    echo "== follow"
    cat /tmp/follow.txt
    stop_pedal follow
}

# By keyboard alone, on a desktop with a window manager, from a click on the
# window's empty part: Tab to the output list and Tab again to Help (the
# update button is disabled until a device is picked), Return
# (keyboard:Return, the default) or Space (keyboard:space) to open the help
# window and Escape to close it; then, once the window manager has given
# the main window the keys again, Shift+Tab back to the list, Down to
# the pedal in a run, Tab to the update button once it has turned green,
# and the same key again. A patchbay connection feeds the gadget's own port
# (f_midi), which the run of Downs passes: it is looked at every 0.1 s from
# the first key to the update's end, "== keyboard-KEY-passed LOOKS MISSING".
case_keyboard() {
    local key=${1:-Return}
    openbox > /dev/null 2>&1 &
    local manager=$!
    start_pedal gadget
    local passed=$(sed -n 's/^Client *\([0-9]*\) : "f_midi".*/\1/p' /proc/asound/seq/clients | head -n 1)
    aconnect 14:0 "$passed:0"
    "$program" > /dev/null 2>&1 &
    local pid=$!
    "$tool" windows $pid 1 > /dev/null
    # The list starts at "(Disconnected)"; the pedal is this many Downs below.
    local place=$("$tool" devices | awk -F'\t' '$2 != "(Disconnected)" { n++ } $2 == "Vigilon MIDI 1" { print n; exit }')
    echo "== keyboard-$key-place $place"
    rm -f /tmp/keyboard-watched
    ( local header looks=0 missing=0 text block
      printf -v header 'Client %3d : ' "$passed"
      until [ -e /tmp/keyboard-watched ]; do
          IFS= read -rd '' text < /proc/asound/seq/clients
          block=${text#*"$header"}
          block=${block%%$'\n'Client*}
          [[ $block == *"Connected From: 14:0"* ]] || missing=$(( missing + 1 ))
          looks=$(( looks + 1 ))
          nap 0.1
      done
      echo "== keyboard-$key-passed $looks $missing" > /tmp/keyboard-passed ) &
    local watch=$!
    "$tool" click $pid 20 340
    "$tool" keys $pid Tab Tab "$key"
    echo "== keyboard-$key-help $("$tool" windows $pid 2)"
    "$tool" keys $pid Escape 1
    echo "== keyboard-$key-afterescape $("$tool" windows $pid 1)"
    echo "== keyboard-$key-escaped $("$tool" focus $pid)"
    "$tool" keys $pid main shift+Tab
    echo "== keyboard-$key-focus $("$tool" focus $pid)"
    "$tool" keys $pid quick $(for i in $(seq "${place:-1}"); do printf 'Down '; done)
    # As a user does, on once the update button has turned green: the pick
    # (once the selection rests on the pedal) reaches the button through the
    # message loop.
    local button
    for i in $(seq 50); do button=$("$tool" button $pid); [[ $button == green* ]] && break; nap 0.2; done
    echo "== keyboard-$key-button $button, $("$tool" windows $pid 1) windows"
    "$tool" keys $pid Tab "$key"
    pedal_wait message "$messages" 120
    nap 1
    "$tool" close $pid > /dev/null
    wait $pid
    echo "== keyboard-$key-exit $?"
    touch /tmp/keyboard-watched
    wait $watch
    cat /tmp/keyboard-passed
    aconnect -d 14:0 "$passed:0"
    kill $manager; wait $manager 2> /dev/null
    stop_pedal "keyboard-$key"
}

# The Windows program under wine, whose MIDI driver goes through the sequencer.
case_wine() {
    [ -n "$exe" ] || return 0
    openbox > /dev/null 2>&1 &
    local wm=$!
    export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine maps the program's image from its file, which the guest's view of
    # this machine's files does not allow: run a copy in the guest's memory.
    cp "$exe" /dev/shm/FirmwareUpdater.exe
    start_pedal gadget
    wine /dev/shm/FirmwareUpdater.exe --autoupdate --outputname Vigilon > /tmp/wine.txt 2>&1 &
    local pid=$! started=$EPOCHSECONDS
    # It quits by itself after the update; give up after four minutes.
    while kill -0 $pid 2>/dev/null && (( EPOCHSECONDS - started < 240 )); do nap 1; done
    echo "== wine-waited $(( EPOCHSECONDS - started ))"
    # Ended hard: wine under emulation does not always end when asked.
    timeout 10 wineserver -k 2>/dev/null
    kill -9 $pid $wm 2>/dev/null
    wait $pid $wm 2>/dev/null
    stop_pedal wine
}

# The program as the .deb installs it on Debian 13, in the root that
# tests/package/check-on-debian leaves: that release's own alsa-lib,
# libstdc++ and X libraries. "== debian13-packages" names the packages that
# the program's libraries come from there, "== debian13-libstdcxx" the C++
# library it runs with there and on this machine.
case_debian13() {
    local root=/var/cache/firmwareupdater-roots/trixie-work d saved=$program
    if [ ! -x "$root/usr/bin/FirmwareUpdater" ]; then
        echo "== debian13-root missing: no $root/usr/bin/FirmwareUpdater (tests/package/check-on-debian installs it)"
        return
    fi
    for d in proc sys dev tmp; do mount --rbind "/$d" "$root/$d"; done
    echo "== debian13-packages"
    chroot "$root" dpkg-query -W -f '${Package} ${Version}\n' libasound2t64 libstdc++6 libx11-6 libfreetype6
    local library='readlink -f "$(ldd "$0" | awk "/libstdc/ { print \$3 }")"'
    echo "== debian13-libstdcxx $(chroot "$root" sh -c "$library" /usr/bin/FirmwareUpdater)" \
        "$(sh -c "$library" "$saved")"
    printf '#!/bin/sh\nexec chroot %s /usr/bin/FirmwareUpdater "$@"\n' "$root" > /tmp/debian13-program
    chmod +x /tmp/debian13-program
    program=/tmp/debian13-program
    start_pedal gadget
    run_program debian13
    stop_pedal debian13
    program=$saved
    umount -l "$root/proc" "$root/sys" "$root/dev" "$root/tmp"
}

[ $# -gt 0 ] || set -- whole unplugged term noaccess restart notes restarts unpluginlast smallbuffer pause stall otherprogram \
    replaced hotplug wine debian13
# A case may carry an argument after a colon: restarts:20.
for c in "$@"; do
    whole_image
    echo "== case ${c%%:*}"
    case_started=$EPOCHSECONDS
    if [[ $c == *:* ]]; then "case_${c%%:*}" "${c#*:}"; else "case_$c"; fi
    echo "== ${c%%:*}-case-seconds $(( EPOCHSECONDS - case_started ))"
done
