# Inside the guest: an unattended update on item 3 (VirMIDI 0-1, received raw
# on hw:0,1) while another program tries to remove the connection from the
# program's port to the device.
# Arguments: the program, guest_tool.
program=$1 tool=$2
"$tool" desktop
amidi -p hw:0,1 -d -T monotonic > /tmp/recv1.txt 2>/dev/null &
receiver=$!
sleep 0.5
"$program" --autoupdate --outputid 3 > /dev/null 2>&1 &
pid=$!
for i in $(seq 600); do [ "$(wc -l < /tmp/recv1.txt)" -ge 20 ] && break; sleep 0.05; done
sender=$(aconnect -l | sed -n "s/^client \([0-9]*\): 'Refirmer by Halvex'.*/\1/p")
echo "== sender $sender"
aconnect -d "$sender:0" 'Virtual Raw MIDI 0-1:0' > /tmp/aconnect.txt 2>&1
echo "== disconnect $?"
cat /tmp/aconnect.txt
# A run that noticed nothing wrong ends by itself within about 20 s; one
# that stopped waits for its user, who closes it.
( sleep 40; [ -d /proc/$pid ] && "$tool" close $pid > /dev/null ) &
watchdog=$!
wait $pid
echo "== exit $?"
kill $watchdog 2>/dev/null; wait $watchdog 2>/dev/null
sleep 0.5
kill $receiver; wait $receiver 2>/dev/null
echo "== port1"
cat /tmp/recv1.txt; echo
