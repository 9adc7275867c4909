#!/bin/sh
# Removes what install.sh installed for the current user, as its list has
# it: each file, then each directory that install.sh made, innermost first,
# where nothing else has been put since. Nothing else is touched.
set -eu

data=${XDG_DATA_HOME:-$HOME/.local/share}
manifest=$data/firmwareupdater/installed

if [ ! -f "$manifest" ]; then
    echo "remove.sh: FirmwareUpdater is not installed for $(id -un) (no $manifest)" >&2
    exit 1
fi

# Read whole first: the list is among the files it names.
entries=$(cat "$manifest")
printf '%s\n' "$entries" | sed -n 's/^file //p' | while IFS= read -r path; do
    rm -f "$path"
done
printf '%s\n' "$entries" | sed -n 's/^dir //p' | tac | while IFS= read -r path; do
    rmdir "$path" 2> /dev/null || true
done

echo "FirmwareUpdater is removed for $(id -un)."
