#!/usr/bin/env python3
"""zelvo_example.py: a host program of the Zelvo4 library in Python (ctypes).

  python3 examples/zelvo_example.py              the library's demo controller
  python3 examples/zelvo_example.py /dev/ttyUSB0 the controller on that port (9600 baud)
  python3 examples/zelvo_example.py --simulator  starts build/tools/zelvo_simctl and uses it

Connects, moves, reads positions, and prints every call with its result
code and the code's meaning, taken from Zelvo64Errors.def beside the
header.  The protocol goes to a temporary file while it connects: when the
connect fails, the lines from the error on say why.  Needs nothing but
Python 3 and the library.
"""
import argparse
import ctypes
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def find_library(given):
    if given:
        return given
    built = os.path.join(REPO, "build", "libZelvo64.so")
    return built if os.path.exists(built) else "libZelvo64.so"  # installed: the loader finds it


def loaded_library_path():
    """The file the loader took libZelvo64.so from, as this process maps it."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                fields = line.split(None, 5)
                if len(fields) == 6 and os.path.basename(fields[5].strip()).startswith("libZelvo64.so"):
                    return fields[5].strip()
    except OSError:
        pass
    return None


def find_error_table(given, lib_path):
    """The checkout's table, else the one installed beside the library loaded."""
    candidates = [given] if given else []
    candidates.append(os.path.join(REPO, "include", "Zelvo64Errors.def"))
    if lib_path:
        lib_dir = os.path.dirname(os.path.realpath(lib_path))
        candidates.append(os.path.join(lib_dir, "..", "include", "Zelvo4", "Zelvo64Errors.def"))
    return next((c for c in candidates if c and os.path.exists(c)), None)


ERROR_ROW = re.compile(r'ZVX_ERROR\(\s*(-?\d+)\s*,\s*(\w+)\s*,\s*(?:\w+\((?:"[^"]*"|[^)]*)\)|\w+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\)')


def read_error_table(path):
    """code -> (constant, meaning), from the rows of the table."""
    if not path:
        return {}
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)  # the usage in the comment is no row
    return {int(m.group(1)): ("ZVX_ERR_" + m.group(2), m.group(3)) for m in ERROR_ROW.finditer(text)}


def protocol_from_error(path):
    """The lines of the protocol file (UTF-16 with byte-order mark) from the
    first error line on: "Fehler" is the built-in word that starts one."""
    try:
        text = open(path, "rb").read().decode("utf-16", errors="replace")
    except OSError:
        return ["(no protocol was written to %s)" % path]
    lines = [l for l in text.replace("\r", "\n").split("\n") if l.strip()]
    start = next((i for i, l in enumerate(lines) if "Fehler" in l or "rror" in l), None)
    return lines[start:] if start is not None else ["(the protocol names no error)"]


class TZV_ShortString32(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Length", ctypes.c_uint8), ("Chars", ctypes.c_char * 32)]


class TZV_ShortString64(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Length", ctypes.c_uint8), ("Chars", ctypes.c_char * 64)]


class TZV_ControlInitPar(ctypes.Structure):
    """The connection record of Zelvo64.h (174 bytes, packed)."""
    _pack_ = 1
    _fields_ = [("Size", ctypes.c_int32), ("InterfaceType", ctypes.c_int32), ("ComName", TZV_ShortString32),
                ("ShowProt", ctypes.c_int32), ("ShowCmdList", ctypes.c_int32), ("BaudRate", ctypes.c_int32),
                ("IOAddress", ctypes.c_uint32), ("CardIndex", ctypes.c_int32), ("ControlType", ctypes.c_int32),
                ("VersionStr", TZV_ShortString64), ("Axes", ctypes.c_int32), ("ErrorCode", ctypes.c_int32)] + \
               [(name, ctypes.c_int32) for name in ("NewCmds", "Encoder", "Display", "SpeedPoti", "HandWheel",
                                                    "Snapshot", "TVR", "TriggerOut", "DemoMode")]


assert ctypes.sizeof(TZV_ControlInitPar) == 174

I32, PI32, D, PD = ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_double, ctypes.POINTER(ctypes.c_double)
PROTOTYPES = {
    "ZVX_CreateZVID": [PI32],
    "ZVX_FreeZVID": [I32],
    "ZVX_ConnectEx": [I32, ctypes.POINTER(TZV_ControlInitPar)],
    "ZVX_Disconnect": [I32],
    "ZVX_GetAPIVersion": [I32, ctypes.c_char_p, I32],
    "ZVX_GetVersionStr": [I32, ctypes.c_char_p, I32],
    "ZVX_GetPos": [I32, PD, PD, PD, PD],
    "ZVX_MoveAbs": [I32, D, D, D, D, I32],
    "ZVX_MoveRel": [I32, D, D, D, D, I32],
    "ZVX_GetStatusAxis": [I32, ctypes.c_char_p, I32],
    "ZVX_SetWriteLogTextFN": [I32, I32, ctypes.c_char_p],
    "ZVX_SetWriteLogText": [I32, I32],
}


def load(path):
    try:
        lib = ctypes.CDLL(path)
    except OSError as e:
        sys.exit("cannot load %s: %s\n"
                 "Name the library with --lib /path/to/libZelvo64.so, or let the loader find it:\n"
                 "  LD_LIBRARY_PATH=$HOME/.local/lib python3 %s   (the lib folder of the prefix it was\n"
                 "  installed to; after an install to /usr/local: sudo ldconfig)"
                 % (path, e, os.path.basename(sys.argv[0])))
    for name, args in PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.argtypes, fn.restype = args, ctypes.c_int32
    return lib


def start_simulator(simctl):
    sim = subprocess.Popen([simctl, "--speed", "1000"], stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()  # it prints the terminal it serves first
    if not port:
        sim.kill()
        sys.exit("the simulated controller did not start")
    return sim, port


def main():
    ap = argparse.ArgumentParser(description="Connects, moves and reads positions through libZelvo64.so.")
    ap.add_argument("port", nargs="?", help="serial port (/dev/ttyUSB0, COM1); without: the demo controller")
    ap.add_argument("--simulator", action="store_true", help="start the simulated controller and use its port")
    ap.add_argument("--simctl", default=os.path.join(REPO, "build", "tools", "zelvo_simctl"),
                    help="the simulated controller program (default: build/tools/zelvo_simctl)")
    ap.add_argument("--lib", help="libZelvo64.so to load (default: build/libZelvo64.so, else the installed one)")
    ap.add_argument("--errors", help="Zelvo64Errors.def (default: the one beside the header)")
    args = ap.parse_args()

    lib = load(find_library(args.lib))
    codes = read_error_table(find_error_table(args.errors, loaded_library_path()))

    def step(what, code):
        if code == 0:
            print("%-34s -> 0" % what)
            return code
        name, meaning = codes.get(code, ("", ""))
        if not name and code > 4100:
            name, meaning = "controller error %d" % (code - 4100), codes.get(4100, ("", ""))[1]
        print("%-34s -> %d %s%s" % (what, code, name, (": " + meaning) if meaning else ""))
        return code

    sim, port = None, args.port
    if args.simulator:
        sim, port = start_simulator(args.simctl)
        print("the simulated controller serves", port)
    try:
        index = ctypes.c_int32()
        if step("ZVX_CreateZVID", lib.ZVX_CreateZVID(ctypes.byref(index))) != 0:
            return 1
        text = ctypes.create_string_buffer(256)
        if lib.ZVX_GetAPIVersion(index, text, len(text) - 1) == 0:
            print("    library version", text.value.decode())

        par = TZV_ControlInitPar(Size=ctypes.sizeof(TZV_ControlInitPar), InterfaceType=1, BaudRate=9600)
        name = (port or "COM1").encode()[:32]
        par.ComName.Length, par.ComName.Chars = len(name), name
        par.DemoMode = 0 if port else 1
        print("connecting to", port or "the demo controller")
        # The protocol of the connect into a temporary file: when it fails,
        # the lines from the error on say why.
        with tempfile.TemporaryDirectory(prefix="zelvo_example.") as folder:
            protocol = os.path.join(folder, "protocol.log")
            lib.ZVX_SetWriteLogTextFN(index, 1, protocol.encode())
            connected = step("ZVX_ConnectEx", lib.ZVX_ConnectEx(index, ctypes.byref(par)))
            lib.ZVX_SetWriteLogText(index, 0)
            if connected != 0:
                print("    the protocol says:")
                for line in protocol_from_error(protocol):
                    print("    " + line)
                print("    README.md, Troubleshooting: what the usual reasons mean and what to do")
        if connected != 0:
            lib.ZVX_FreeZVID(index)
            return 1
        # The record holds the controller's version line as received, CR included.
        version = par.VersionStr.Chars[:par.VersionStr.Length].decode(errors="replace").rstrip("\r")
        print("    %d axes, version %r" % (par.Axes, version))

        pos = [ctypes.c_double() for _ in range(4)]

        def show_position():
            if step("ZVX_GetPos", lib.ZVX_GetPos(index, *[ctypes.byref(p) for p in pos])) == 0:
                print("    position x %.3f  y %.3f  z %.3f  a %.3f" % tuple(p.value for p in pos))

        show_position()
        step("ZVX_MoveAbs 10, 5, 2.5, 0 (wait)", lib.ZVX_MoveAbs(index, 10.0, 5.0, 2.5, 0.0, 1))
        show_position()
        step("ZVX_MoveRel -2, 1, 0, 0 (wait)", lib.ZVX_MoveRel(index, -2.0, 1.0, 0.0, 0.0, 1))
        show_position()
        if step("ZVX_GetStatusAxis", lib.ZVX_GetStatusAxis(index, text, len(text) - 1)) == 0:
            print("    status letters %r" % text.value.decode())
        step("ZVX_Disconnect", lib.ZVX_Disconnect(index))
        # A call after the disconnect shows how a failure reads.
        step("ZVX_GetPos (disconnected)", lib.ZVX_GetPos(index, *[ctypes.byref(p) for p in pos]))
        step("ZVX_FreeZVID", lib.ZVX_FreeZVID(index))
        return 0
    finally:
        if sim:
            sim.terminate()
            sim.wait()


if __name__ == "__main__":
    sys.exit(main())
