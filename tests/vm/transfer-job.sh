# Inside the guest: the device list, then an unattended update, with
# receivers on the first three virtual raw MIDI ports.
# Arguments: the program, guest_tool[, the program's options; by default
# item 3 (VirMIDI 0-1)].
program=$1 tool=$2
shift 2
[ $# -gt 0 ] || set -- --autoupdate --outputid 3
"$tool" desktop
echo "== devices"
"$tool" devices
for p in 0 1 2; do amidi -p hw:0,$p -d -T monotonic > /tmp/recv$p.txt 2>/dev/null & done
sleep 0.5
"$program" "$@" > /dev/null 2>&1
echo "== exit $?"
sleep 0.5
kill $(jobs -p) 2>/dev/null; wait 2>/dev/null
for p in 0 1 2; do echo "== port$p"; cat /tmp/recv$p.txt; echo; done
