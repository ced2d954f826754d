#!/usr/bin/env python3
"""Time to a visible box: the desktop's dialog (sagelot32 with sagelot32-box
beside it), `zenity --info` and the program's own X11 box, interleaved in
one run on one Xvfb display without a window manager. The clock runs from
the start of the process to the MapNotify of its top-level window on the
root window. Not a test.

    bench/box_time.py [--bin build/linux/bin/sagelot32] [--runs 11]

Needs Xvfb, libX11 and, for its row, zenity (apt-get install zenity)."""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen",
                             "0", "1280x800x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 20)
        if not ready:
            raise SystemExit("Xvfb did not start")
        number += os.read(read_end, 16)
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Watcher:
    """A connection that hears every window mapped on the root window."""

    def __init__(self, name):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in ("XDefaultRootWindow", "XConnectionNumber", "XPending"):
            getattr(self.x, f).argtypes = [ctypes.c_void_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                        ctypes.c_long]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.d = self.x.XOpenDisplay(name.encode())
        root = self.x.XDefaultRootWindow(self.d)
        self.x.XSelectInput(self.d, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.d)
        self.fd = self.x.XConnectionNumber(self.d)

    def drain(self):
        event = Event()
        while self.x.XPending(self.d) > 0:
            self.x.XNextEvent(self.d, ctypes.byref(event))

    def wait_for_map(self, timeout=20):
        """The moment of the next MapNotify, or None."""
        event = Event()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.d) > 0:
                self.x.XNextEvent(self.d, ctypes.byref(event))
                if event.type == MAP_NOTIFY:
                    return time.monotonic()
            select.select([self.fd], [], [], 0.05)
        return None


def measure(command, env, watcher):
    watcher.drain()
    start = time.monotonic()
    p = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = watcher.wait_for_map()
    time.sleep(0.2)
    p.terminate()
    p.wait()
    return None if mapped is None else (mapped - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin", default=os.path.join(
        here, "..", "build", "linux", "bin", "sagelot32"))
    parser.add_argument("--no-gtk", default=os.path.join(
        here, "..", "build", "linux", "test-helpers", "no-gtk"),
        help="the folder of the tests' stand-in for libgtk-3.so.0, which "
             "keeps GTK from the helper so that it shows its own box")
    parser.add_argument("--runs", type=int, default=11)
    args = parser.parse_args()
    binary = os.path.abspath(args.bin)
    helper = os.path.join(os.path.dirname(binary), "sagelot32-box")
    work = tempfile.mkdtemp(prefix="sagelot-boxbench-")
    saying = b"Der Weg ist das Ziel.|The way is the goal.\r\n"
    kinds = {}
    for kind in ("gtk", "own"):
        folder = os.path.join(work, kind)
        os.makedirs(folder)
        shutil.copy(binary, folder)
        shutil.copy(helper, folder)
        with open(os.path.join(folder, "sagelot32.asc"), "wb") as f:
            f.write(saying)
        kinds[kind] = [os.path.join(folder, "sagelot32"), "-mb", "-to:30"]
    if shutil.which("zenity"):
        kinds["zenity"] = ["zenity", "--info", "--title=Sagelot32",
                           "--text=Der Weg ist das Ziel.\nThe way is the goal."]
    xvfb, name = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=name)
        for v in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(v, None)
        # No session bus here: without this zenity's accessibility bridge
        # would start bus daemons that outlive it (the program's helper
        # sets it itself).
        zenity_env = dict(env, NO_AT_BRIDGE="1")
        envs = {"gtk": env, "zenity": zenity_env,
                "own": dict(env, LD_LIBRARY_PATH=os.path.abspath(args.no_gtk))}
        watcher = Watcher(name)
        times = {k: [] for k in kinds}
        for k, command in kinds.items():  # one warm-up each
            measure(command, envs[k], watcher)
        for _ in range(args.runs):
            for k, command in kinds.items():
                ms = measure(command, envs[k], watcher)
                if ms is not None:
                    times[k].append(ms)
        load = os.getloadavg()[0]
        print(f"time to a visible box, {args.runs} runs each, interleaved; "
              f"load {load:.1f}")
        print("| box | median | min | max |")
        print("|---|---:|---:|---:|")
        labels = {"gtk": "sagelot32, the desktop's dialog (GTK 3)",
                  "own": "sagelot32, its own X11 box",
                  "zenity": "zenity --info"}
        for k, ts in times.items():
            if ts:
                print(f"| {labels[k]} | {statistics.median(ts):.0f} ms | "
                      f"{min(ts):.0f} ms | {max(ts):.0f} ms |")
            else:
                print(f"| {labels[k]} | no window | | |")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    sys.exit(main())
