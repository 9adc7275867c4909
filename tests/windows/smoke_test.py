#!/usr/bin/python3
"""Smoke test of the cross-built FirmwareUpdater.exe.

Reads the program's resources back and runs it under wine on the X display
in $DISPLAY, with the wine prefix in $WINEPREFIX and a window manager
(openbox) as on a desktop: without one, wine waits five seconds for each
window it hides, and the program takes half a minute to end.
  - two icon groups, each with the same 16, 32, 48 and 256 px images at
    32 bits per pixel; the version block; the manifest's execution level
    and DPI awareness;
  - no DLLs beyond Windows' own (the runtime is linked in);
  - the main window comes up with its title and the program's icon, and the
    help window opened with its button carries the icon too;
  - a second start exits with 0 (2 with --autoupdate) and opens no second
    window;
  - --help, --version and --list print their text and exit with 0, redirected and on
    a command prompt's console, and open no window;
  - closing the main window ends the program with exit code 0.
Usage: smoke_test.py FirmwareUpdater.exe OUTPUT_DIR (a screenshot goes there).
"""
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import pefile
from Xlib import X, Xatom, display, protocol
from Xlib.ext import xtest

MAIN_TITLE = "Vigilon version 1.0.05 - R706"
HELP_TITLE = "Firmware Update Help"
ICON_SIZES = [16, 32, 48, 256]
# Where the "Help" button sits in the main window (its layout is fixed).
HELP_BUTTON = (588, 46)
MAIN_SIZE = (650, 400)  # the screen's 642 x 366 in JUCE's title bar and border

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


# --- Resources -----------------------------------------------------------

def resource_entries(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return entry.directory.entries
    return []


def resource_bytes(pe, entry):
    data = entry.directory.entries[0].data.struct
    return pe.get_data(data.OffsetToData, data.Size)


def icon_group(pe, group_entry):
    """(width, height, bits per pixel, image bytes) for each image of a group."""
    icons = {e.id: resource_bytes(pe, e) for e in resource_entries(pe, pefile.RESOURCE_TYPE["RT_ICON"])}
    raw = resource_bytes(pe, group_entry)
    count = int.from_bytes(raw[4:6], "little")
    images = []
    for i in range(count):
        item = raw[6 + 14 * i: 6 + 14 * (i + 1)]
        width = item[0] or 256
        height = item[1] or 256
        bits = int.from_bytes(item[6:8], "little")
        icon_id = int.from_bytes(item[12:14], "little")
        images.append((width, height, bits, icons.get(icon_id)))
    return images


def check_resources(pe):
    groups = resource_entries(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    check(len(groups) == 2, "two icon groups (found %d)" % len(groups))
    contents = [icon_group(pe, g) for g in groups]
    for number, images in enumerate(contents, 1):
        sizes = sorted(w for w, h, _, _ in images)
        check(sizes == ICON_SIZES and all(w == h for w, h, _, _ in images),
              "icon group %d holds %s px square images (found %s)" % (number, ICON_SIZES, sizes))
        check(all(bits == 32 and data for _, _, bits, data in images),
              "icon group %d: every image at 32 bits per pixel" % number)
    if len(contents) == 2:
        check(sorted(contents[0]) == sorted(contents[1]), "both icon groups hold the same images")

    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, wanted in [("FileDescription", "FirmwareUpdater"), ("ProductName", "FirmwareUpdater"),
                        ("FileVersion", "1.0.0"), ("ProductVersion", "1.0.0")]:
        check(strings.get(key) == wanted, "version block: %s is %r (found %r)" % (key, wanted, strings.get(key)))
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS)
          == (0x10000, 0, 0x10000, 0), "version block: numeric file and product version 1.0.0.0")

    manifests = resource_entries(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    levels, awareness, aware = [], [], []
    if check(len(manifests) == 1, "one manifest"):
        root = ElementTree.fromstring(resource_bytes(pe, manifests[0]))
        levels = [e.get("level") for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
        awareness = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
        aware = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")]
    check(levels == ["asInvoker"], "manifest asks for the invoker's rights (found %s)" % levels)
    check(awareness == ["PerMonitorV2, PerMonitor"], "manifest: per-monitor DPI awareness, v2 first (found %s)" % awareness)
    check(aware == ["true/pm"], "manifest: the older per-monitor entry as fallback (found %s)" % aware)


def check_imports(pe, system32):
    dlls = sorted(i.dll.decode() for i in pe.DIRECTORY_ENTRY_IMPORT)
    foreign = [d for d in dlls if not os.path.exists(os.path.join(system32, d.lower()))]
    check(not foreign and "msvcrt.dll" in [d.lower() for d in dlls],
          "imports only Windows' own DLLs (%s); not: %s" % (", ".join(dlls), foreign))


# --- The running program ---------------------------------------------------

class Desktop:
    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self.atom = self.display.intern_atom

    def windows_titled(self, title):
        found = []
        stack = list(self.root.query_tree().children)
        while stack:
            window = stack.pop()
            try:
                name = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
                if name and name.value.decode() == title and \
                        window.get_attributes().map_state == X.IsViewable:
                    found.append(window)
                stack.extend(window.query_tree().children)
            except Exception:  # windows come and go while we look
                pass
        return found

    def start_window_manager(self):
        manager = subprocess.Popen(["openbox", "--sm-disable"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and manager.poll() is None:
            if self.root.get_full_property(self.atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW):
                return manager
            time.sleep(0.1)
        raise RuntimeError("openbox did not start")

    def wait_for_window(self, title, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.windows_titled(title)
            if found:
                return found[0]
            time.sleep(0.25)
        return None

    def wait_for_sized_window(self, title, smallest, seconds):
        """The window of that title once it is at least `smallest` (width,
        height) and has kept its place and size for half a second: wine may
        map a window before the program has given it its size. None when
        none is by then; what the windows of that title measured is in
        self.sizes_seen."""
        deadline = time.monotonic() + seconds
        last, since = None, time.monotonic()
        self.sizes_seen = set()
        while time.monotonic() < deadline:
            for window in self.windows_titled(title):
                try:
                    geometry = window.get_geometry()
                    now = (window.id, geometry.width, geometry.height, self.origin(window))
                except Exception:  # gone meanwhile
                    continue
                self.sizes_seen.add(now[1:3])
                if geometry.width < smallest[0] or geometry.height < smallest[1]:
                    continue
                if now != last:
                    last, since = now, time.monotonic()
                elif time.monotonic() - since >= 0.5:
                    return window
                break
            time.sleep(0.1)
        return None

    def origin(self, window):
        position = window.translate_coords(self.root, 0, 0)
        return -position.x, -position.y

    def icon_pixels(self, window):
        """{(width, height): [ARGB...]} from the window's _NET_WM_ICON."""
        prop = window.get_full_property(self.atom("_NET_WM_ICON"), Xatom.CARDINAL)
        icons, values = {}, list(prop.value) if prop else []
        while len(values) >= 2:
            width, height = values[0], values[1]
            icons[(width, height)] = values[2:2 + width * height]
            values = values[2 + width * height:]
        return icons

    def click(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def request_close(self, window):
        message = protocol.event.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.display.sync()


def shows_program_icon(desktop, window, which):
    icons = desktop.icon_pixels(window)
    icon = icons.get((32, 32)) or icons.get((16, 16))
    if not check(icon is not None, "%s carries an icon (sizes %s)" % (which, sorted(icons))):
        return
    size = 32 if (32, 32) in icons else 16

    def rgb(x, y):  # in 32 px coordinates
        argb = icon[(y * size // 32) * size + x * size // 32]
        return (argb >> 16) & 255, (argb >> 8) & 255, argb & 255

    # The artwork: a white arrow on blue, landing in a yellow footswitch.
    arrow, body, switch = rgb(16, 10), rgb(5, 16), rgb(16, 25)
    check(min(arrow) > 220 and body[2] > body[0] + 60 and switch[0] > 200 and switch[2] < 120,
          "%s shows the program's icon (arrow %s, body %s, switch %s)" % (which, arrow, body, switch))


def screenshot(window, path):
    xwd = subprocess.run(["xwd", "-silent", "-id", str(window.id)], capture_output=True, check=True)
    ppm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True, check=True)
    with open(path, "wb") as out:
        out.write(subprocess.run(["pnmtopng"], input=ppm.stdout, capture_output=True, check=True).stdout)
    print("      screenshot: " + path)


def run_program(exe, output_dir):
    started = time.monotonic()
    subprocess.run(["wineboot", "--init"], check=True, timeout=180,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--wait"], timeout=180)
    print("      wine prefix ready in %.1f s" % (time.monotonic() - started), flush=True)

    pe = pefile.PE(exe)
    check_imports(pe, os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32"))

    desktop = Desktop()
    manager = desktop.start_window_manager()
    log = open(os.path.join(output_dir, "wine.log"), "wb")
    first = subprocess.Popen(["wine", exe], stdout=log, stderr=subprocess.STDOUT)
    try:
        main = desktop.wait_for_sized_window(MAIN_TITLE, MAIN_SIZE, 90)
        if not check(main is not None, "the main window comes up titled %r, %d x %d (windows of that title: %s)"
                     % ((MAIN_TITLE,) + MAIN_SIZE + (sorted(desktop.sizes_seen),))):
            return
        time.sleep(1)  # let it paint
        screenshot(main, os.path.join(output_dir, "windows-main-window.png"))
        shows_program_icon(desktop, main, "the main window")

        x, y = desktop.origin(main)
        desktop.click(x + HELP_BUTTON[0], y + HELP_BUTTON[1])
        help_window = desktop.wait_for_window(HELP_TITLE, 20)
        if check(help_window is not None, "the Help button opens %r" % HELP_TITLE):
            shows_program_icon(desktop, help_window, "the help window")

        # Handed over to the running one: an installer's unattended start
        # hears that nothing was done (2), a plain start ends with 0.
        for arguments, code in (([], 0), (["--autoupdate", "--outputname", "Vigilon"], 2)):
            what = "a second start%s exits with %d" % (" with --autoupdate" if arguments else "", code)
            try:
                second = subprocess.run(["wine", exe] + arguments, stdout=log, stderr=subprocess.STDOUT, timeout=60)
                check(second.returncode == code, "%s (got %d)" % (what, second.returncode))
            except subprocess.TimeoutExpired:
                check(False, "%s (still running after 60 s)" % what)
        # --help and --version answer on the terminal and exit at once, also
        # while a copy runs: redirected, and on the console of a command
        # prompt (cmd under a terminal of its own, waiting for the program).
        for option, texts in (("--help", ["Usage: FirmwareUpdater [--autoupdate [--outputid N | --outputname TEXT]]",
                                          "  --outputname TEXT ", "Exit codes with --autoupdate:",
                                          "  2  another FirmwareUpdater was running",
                                          "  --list ", "From a command prompt, wait for the program"]),
                              ("--version", ["FirmwareUpdater 1.0.0\nFirmware: Vigilon version 1.0.05 - R706\n"]),
                              # The outputs wine's MIDI driver lists, one "N<tab>name" a line (none here).
                              ("--list", [])):
            try:
                answer = subprocess.run(["wine", exe, "--autoupdate", option], capture_output=True, timeout=60)
                printed = answer.stdout.decode("utf-8", "replace")
                ok = answer.returncode == 0 and all(t in printed for t in texts)
                check(ok, "%s prints its text and exits with 0 (got %d)%s"
                      % (option, answer.returncode, "" if ok else ":\n" + printed))
            except subprocess.TimeoutExpired:
                check(False, "%s exits at once (still running after 60 s)" % option)
        windows_path = "z:" + exe.replace("/", "\\")
        try:
            console = subprocess.run(["script", "-qc", 'wine cmd /c "start /wait /b %s --version"' % windows_path,
                                      "/dev/null"], capture_output=True, timeout=60)
            printed = console.stdout.decode("utf-8", "replace").replace("\r", "")
            ok = "FirmwareUpdater 1.0.0\nFirmware: Vigilon version" in printed
            check(ok, "--version prints on the command prompt's console" + ("" if ok else ":\n" + printed))
        except subprocess.TimeoutExpired:
            check(False, "--version on a console exits at once (still running after 60 s)")

        time.sleep(2)
        windows = desktop.windows_titled(MAIN_TITLE)
        check(len(windows) == 1, "a second start, --help or --version opens no second main window (%d open)"
              % len(windows))

        desktop.request_close(main)
        try:
            check(first.wait(timeout=20) == 0, "closing the main window ends the program with exit code 0 "
                                               "(got %s)" % first.returncode)
        except subprocess.TimeoutExpired:
            check(False, "closing the main window ends the program (still running after 20 s)")
    finally:
        if first.poll() is None:
            first.kill()
        manager.terminate()


def main():
    exe, output_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(output_dir, exist_ok=True)
    check_resources(pefile.PE(exe))
    run_program(exe, output_dir)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
