# Inside the guest: an unattended update to a receiving program (aseqdump, a
# user-space sequencer client, as a USB pedal is one to the sequencer) that
# goes away after about a hundred messages; the program is left alone until
# a whole image would have gone out, then closed as a user would.
# Arguments: the program, guest_tool.
program=$1 tool=$2
"$tool" desktop
stdbuf -oL aseqdump > /tmp/dump.txt 2>/dev/null &
receiver=$!
sleep 0.5
id=$("$tool" devices | awk -F'\t' '$2 == "aseqdump" { print $1 }')
echo "== item $id"
"$program" --autoupdate --outputid "$id" > /dev/null 2>&1 &
pid=$!
for i in $(seq 600); do [ "$(grep -c 'System exclusive' /tmp/dump.txt)" -ge 100 ] && break; sleep 0.05; done
kill -9 $receiver; wait $receiver 2>/dev/null
# Longer than the rest of the image would take: a program that went on
# "sending" would have reported completion and quit by now.
sleep 18
echo "== windows $("$tool" windows $pid 1)"
echo "== close $("$tool" close $pid)"
wait $pid
echo "== exit $?"
echo "== dump"
grep 'System exclusive' /tmp/dump.txt
