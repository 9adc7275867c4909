# Inside the guest: the Windows program under wine (whose MIDI driver speaks
# to the ALSA sequencer), an unattended update on item 3 (VirMIDI 0-1), with
# raw receivers on the first three virtual MIDI ports. Wine under emulation
# may crash at its own exit, so what counts is what the receivers got.
# Arguments: FirmwareUpdater.exe, guest_tool, a wine prefix made on the host.
exe=$1 tool=$2 prefix=$3
"$tool" desktop
openbox > /dev/null 2>&1 &
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps the program's image from its file, which the guest's view of
# this machine's files does not allow: run a copy in the guest's memory.
cp "$exe" /dev/shm/FirmwareUpdater.exe
for p in 0 1 2; do amidi -p hw:0,$p -d -T monotonic > /tmp/recv$p.txt 2>/dev/null & done
sleep 0.5
started=$(date +%s)
wine /dev/shm/FirmwareUpdater.exe --autoupdate --outputid 3 > /tmp/wine.txt 2>&1 &
program=$!
# It quits by itself after the update; give up after four minutes.
while kill -0 $program 2>/dev/null && [ $(( $(date +%s) - started )) -lt 240 ]; do
    sleep 1
done
echo "== waited $(( $(date +%s) - started ))"
sleep 1
# Ended hard: wine under emulation does not always end when asked.
timeout 10 wineserver -k 2>/dev/null
kill -9 $(jobs -p) 2>/dev/null
sleep 0.5
for p in 0 1 2; do echo "== port$p"; cat /tmp/recv$p.txt; echo; done
echo "== wine"
tail -n 20 /tmp/wine.txt

# An installer's name that came out empty, beside an id that names a port:
# the name decides and nothing is sent. Judged once the main window has
# been up for 10 s (an update would have begun at once).
openbox > /dev/null 2>&1 &
amidi -p hw:0,1 -d > /tmp/emptyname.txt 2>/dev/null &
sleep 0.5
started=$(date +%s)
wine /dev/shm/FirmwareUpdater.exe --autoupdate --outputid 3 --outputname "" > /dev/null 2>&1 &
shown=no
while [ $(( $(date +%s) - started )) -lt 180 ]; do
    xwininfo -root -tree 2>/dev/null | grep -q '"Vigilon version' && { shown=yes; break; }
    sleep 1
done
sleep 10
echo "== emptyname-shown $shown"
timeout 10 wineserver -k 2>/dev/null
kill -9 $(jobs -p) 2>/dev/null
sleep 0.5
echo "== emptyname-bytes $(wc -w < /tmp/emptyname.txt)"
