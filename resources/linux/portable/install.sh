#!/bin/sh
# Installs FirmwareUpdater from this folder for the current user alone: the
# program in ~/.local/bin, its menu entry, icons and manual page under
# ~/.local/share (or $XDG_DATA_HOME). No root is needed. Every file written
# and every directory made is listed in <data>/firmwareupdater/installed,
# from which remove.sh removes exactly those. Installing again replaces the
# earlier installation.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=$HOME/.local/bin
data=${XDG_DATA_HOME:-$HOME/.local/share}
own=$data/firmwareupdater
manifest=$own/installed

if [ -f "$manifest" ]; then
    "$here/remove.sh" > /dev/null
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT

make_dir() { # each missing level, outermost first
    [ -d "$1" ] && return 0
    make_dir "$(dirname "$1")"
    mkdir "$1"
    echo "dir $1" >> "$list"
}

put() { # put SOURCE DESTINATION MODE
    make_dir "$(dirname "$2")"
    cp "$1" "$2"
    chmod "$3" "$2"
    echo "file $2" >> "$list"
}

make_dir "$own"
put "$here/FirmwareUpdater" "$bin/FirmwareUpdater" 755
put "$here/remove.sh" "$own/remove.sh" 755
for icon in "$here"/icons/hicolor/*/apps/*; do
    put "$icon" "$data/icons/hicolor/${icon#"$here"/icons/hicolor/}" 644
done
put "$here/FirmwareUpdater.1" "$data/man/man1/FirmwareUpdater.1" 644

# The menu entry starts the program by its full path, since ~/.local/bin is
# not on every desktop's search path: quoted, with \ " ` $ escaped twice and
# % doubled, as desktop entries have it.
entry=$data/applications/firmwareupdater.desktop
path=$(printf '%s' "$bin/FirmwareUpdater" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')
make_dir "$(dirname "$entry")"
EXEC_LINE="Exec=\"$path\"" awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
    "$here/firmwareupdater.desktop" > "$entry"
chmod 644 "$entry"
echo "file $entry" >> "$list"

echo "file $manifest" >> "$list"
cp "$list" "$manifest"
chmod 644 "$manifest"

echo "FirmwareUpdater is installed for $(id -un): $bin/FirmwareUpdater"
echo "It is in your desktop's menu under Audio. To remove it: $own/remove.sh"
