#!/bin/sh
# Installs FirmwareUpdater from this folder for the current user alone: the
# program in ~/.local/bin, its menu entry, icons and manual page under
# ~/.local/share (or $XDG_DATA_HOME). No root is needed. Installing again
# replaces the earlier installation.
#
# Every directory made and every file written is listed in
# <data>/firmwareupdater/installed as it is made, before the next one, so
# that remove.sh removes exactly those, after a whole installation or a
# broken-off one. A path is listed as the hex of its bytes: whatever a home's
# or a folder's name holds (backslashes, newlines) it comes back as it was.
# Nothing that is already in a place, a symbolic link included, is written
# over or through: the installation stops, saying what is in the way, and
# takes back what it had made.
set -eu
unset CDPATH

say() { printf '%s\n' "$*"; }
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
taken() { [ -e "$1" ] || [ -L "$1" ]; }
# Paths as they are, trailing newlines included.
parent() { # sets up to the directory that holds $1
    up=$(dirname -- "$1"; echo x)
    up=${up%?x}
}

parent "$0"
here=$(cd -- "$up" && pwd && echo x)
here=${here%?x}
bin=$HOME/.local/bin
data=${XDG_DATA_HOME:-$HOME/.local/share}
own=$data/firmwareupdater
manifest=$own/installed

if [ -f "$manifest" ]; then
    "$here/remove.sh" > /dev/null
fi

# From here on, a failure takes back what this run made.
finished=0
undo() {
    [ "$finished" = 1 ] && return 0
    if [ -f "$manifest" ]; then
        "$here/remove.sh" > /dev/null 2>&1 || true
    else
        # Only the list's own directories were made; innermost first.
        printf '%s\n' "$made" | tac | while IFS= read -r level; do
            [ -n "$level" ] && rmdir "$level" 2> /dev/null || true
        done
    fi
    say "install.sh: FirmwareUpdater is not installed; nothing of it is left." >&2
}
made=
trap undo EXIT
trap 'exit 1' HUP INT TERM

record() { # record KIND PATH: one line of the list
    printf '%s %s\n' "$1" "$(hex "$2")" >> "$manifest"
}

make_dir() { # each missing level, outermost first
    [ -d "$1" ] && return 0
    parent "$1"
    make_dir "$up"
    record dir "$1"
    mkdir -- "$1"
}

in_the_way() {
    say "install.sh: $1 is already there and is not from an earlier installation of FirmwareUpdater;" >&2
    say "move it aside (or remove it), then run install.sh again." >&2
    exit 1
}

put() { # put SOURCE DESTINATION MODE
    taken "$2" && in_the_way "$2"
    parent "$2"
    make_dir "$up"
    record file "$2"
    cp -- "$1" "$2"
    chmod "$3" "$2"
}

# The list's directory, then the list, which names them and itself first.
make_own() { # like make_dir, before there is a list to write in
    [ -d "$1" ] && return 0
    parent "$1"
    make_own "$up"
    mkdir -- "$1"
    made="$made$(hex "$1")
"
}
taken "$manifest" && in_the_way "$manifest"
make_own "$own"
: > "$manifest"
printf '%s' "$made" | while IFS= read -r level; do
    [ -n "$level" ] && printf 'dir %s\n' "$level" >> "$manifest"
done
record file "$manifest"
chmod 644 "$manifest"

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
taken "$entry" && in_the_way "$entry"
parent "$entry"
make_dir "$up"
record file "$entry"
EXEC_LINE="Exec=\"$path\"" awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
    "$here/firmwareupdater.desktop" > "$entry"
chmod 644 "$entry"

finished=1
say "FirmwareUpdater is installed for $(id -un): $bin/FirmwareUpdater"
say "It is in your desktop's menu under Audio. To remove it: $own/remove.sh"
