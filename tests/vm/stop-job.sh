# Inside the guest: an unattended update on item 2 (VirMIDI 0-0) closed by
# the user mid-run; then ones on item 6, "(Disconnected)", and on an empty
# name.
# Arguments: the program, guest_tool.
program=$1 tool=$2
"$tool" desktop
amidi -p hw:0,0 -d -T monotonic > /tmp/recv0.txt 2>/dev/null &
receiver=$!
sleep 0.5
"$program" --autoupdate --outputid 2 > /dev/null 2>&1 &
pid=$!
for i in $(seq 600); do [ "$(wc -l < /tmp/recv0.txt)" -ge 20 ] && break; sleep 0.05; done
echo "== close $("$tool" close $pid)"
wait $pid
echo "== exit $?"
sleep 0.5
kill $receiver; wait $receiver 2>/dev/null
echo "== port0"
cat /tmp/recv0.txt; echo

# Nothing to send to: "(Disconnected)" asked for by id, and an installer's
# name that came out empty (beside an id that names a port: the name decides).
for p in 0 1 2 3; do amidi -p hw:0,$p -d > /tmp/idle$p.txt 2>/dev/null & done
sleep 0.5
"$program" --autoupdate --outputid 6 > /tmp/program6.txt 2>&1 &
pid=$!
started=$(date +%s.%N)
echo "== windows $("$tool" windows $pid 2)"
echo "== windows-after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s, running $(kill -0 $pid 2>/dev/null && echo yes || echo no)"
sleep 2
kill -9 $pid; wait $pid 2>/dev/null
"$program" --autoupdate --outputid 2 --outputname "" > /tmp/program-emptyname.txt 2>&1 &
pid=$!
started=$(date +%s.%N)
echo "== emptyname-windows $("$tool" windows $pid 2)"
echo "== emptyname-windows-after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s, running $(kill -0 $pid 2>/dev/null && echo yes || echo no)"
sleep 2
kill -9 $pid; wait $pid 2>/dev/null
kill $(jobs -p) 2>/dev/null; wait 2>/dev/null
echo "== idle bytes $(cat /tmp/idle*.txt | wc -w)"
echo "== programs-printed"
cat /tmp/program6.txt /tmp/program-emptyname.txt
