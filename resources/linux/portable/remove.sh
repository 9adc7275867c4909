#!/bin/sh
# Removes what install.sh installed for the current user, as its list has
# it: each file, then each directory that install.sh made, innermost first,
# where nothing else has been put since. Nothing else is touched. The list
# names each path by the hex of its bytes ("file 2f686f6d65..."); a list
# written by an earlier install.sh names them as they are ("file /home/...").
set -eu
unset CDPATH

data=${XDG_DATA_HOME:-$HOME/.local/share}
manifest=$data/firmwareupdater/installed

if [ ! -f "$manifest" ]; then
    printf '%s\n' "remove.sh: FirmwareUpdater is not installed for $(id -un) (no $manifest)" >&2
    exit 1
fi

# path KIND LINE: sets p to the path that the list's line names, as it is.
path() {
    case $2 in
        "$1 "*) ;;
        *) return 1 ;;
    esac
    p=${2#"$1 "}
    case $p in
        "" | *[!0-9a-f]*) return 0 ;; # as it is
    esac
    # Hex, two digits a byte: each as an octal escape, then the bytes.
    p=$(printf '%b' "$(printf '%s\n' "$p" | LC_ALL=C awk '{
            for (i = 1; i < length ($0); i += 2)
                printf "\\0%o", (index ("0123456789abcdef", substr ($0, i, 1)) - 1) * 16 \
                            + index ("0123456789abcdef", substr ($0, i + 1, 1)) - 1 }')"; echo x)
    p=${p%x}
}

# Read whole first: the list is among the files it names.
entries=$(cat "$manifest")
printf '%s\n' "$entries" | while IFS= read -r line; do
    if path file "$line"; then rm -f -- "$p"; fi
done
printf '%s\n' "$entries" | tac | while IFS= read -r line; do
    if path dir "$line"; then rmdir -- "$p" 2> /dev/null || true; fi
done

printf '%s\n' "FirmwareUpdater is removed for $(id -un)."
