# Inside the guest: the jobs against the sequencer's own ports, one after
# another in one boot, each after "== job NAME" and followed by
# "== job-exit STATUS":
#   transfer      transfer-job.sh: the device list, an unattended update on
#                 item 3 (VirMIDI 0-1)
#   byname        transfer-job.sh with --outputid 3 --outputname "virmidi 0-2"
#   stop          stop-job.sh: closed mid-run; "(Disconnected)"; an empty name
#   vanish        vanish-job.sh: a receiving program that goes away mid-run
#   disconnect    disconnect-job.sh: another program removes the connection
# Arguments: the program, guest_tool; then the names of the jobs to run (all
# by default).
program=$1 tool=$2
shift 2
here=$(dirname "$0")
[ $# -gt 0 ] || set -- transfer byname stop vanish disconnect
for job in "$@"; do
    echo "== job $job"
    case $job in
        transfer) bash "$here/transfer-job.sh" "$program" "$tool" ;;
        byname) bash "$here/transfer-job.sh" "$program" "$tool" --autoupdate --outputid 3 --outputname "virmidi 0-2" ;;
        *) bash "$here/$job-job.sh" "$program" "$tool" ;;
    esac
    echo "== job-exit $?"
done
