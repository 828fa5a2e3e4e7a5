#!/usr/bin/env python3
"""Turns edid-decode output (stdin) into the expectation lines (stdout)."""
import re
import sys

EXT_TAGS = {"CTA-861": "0x02", "DisplayID": "0x70", "Block Map": "0xf0", "VTB": "0x10", "DI-EXT": "0x40",
            "LS-EXT": "0x50", "Localized String": "0x50", "DPVL": "0x60"}
MODE = re.compile(r"(\d+)x(\d+)(i?)\s+[\d.]+ Hz.*?([\d.]+) MHz")
out = []
section = None
block = None
checksum_ok = True
pending = None


def khz(mhz):
    return str(int(round(float(mhz) * 1000)))


def mode_rate(text):
    """Geometry and the rate rounded to Hz (field rate when interlaced)."""
    m = re.search(r"(\d+)x(\d+)(i?)\s+([\d.]+) Hz", text)
    return "%sx%s%s" % (m.group(1), m.group(2), m.group(3)), str(int(round(float(m.group(4)))))


def mode(text):
    m = MODE.search(text)
    if not m:
        return None
    return "%sx%s%s" % (m.group(1), m.group(2), m.group(3)), khz(m.group(4))


def porches(h, v):
    """'h <front> <sync> <back> <P|N> v ...' from the two lines after a timing of
    edid-decode -L. A border (Hborder, Vborder: on each side of the active area)
    is counted in the porch beside it, as the timing record has no border field."""
    hb = int(h[9]) if len(h) > 9 and h[8] == "Hborder" else 0
    vb = int(v[9]) if len(v) > 9 and v[8] == "Vborder" else 0
    return "h %d %s %d %s v %d %s %d %s" % (int(h[1]) + hb, h[3], int(h[5]) + hb, h[7] if len(h) > 7 else "N",
                                            int(v[1]) + vb, v[3], int(v[5]) + vb, v[7] if len(v) > 7 else "N")


def table_timing(i, s):
    """A timing of a fixed table (DMT, or the IBM and Apple established timings):
    geometry, clock and porches. A formula's (GTF, CVT): geometry only."""
    r = mode(s)
    if not r:
        return None
    if s.startswith("DMT") or s.startswith("IBM") or s.startswith("Apple"):
        return "%s %s %s" % (r[0], r[1], porches(lines[i + 1].split(), lines[i + 2].split()))
    return r[0]


lines = sys.stdin.read().split("\n")
for i, line in enumerate(lines):
    s = line.strip()
    if s.startswith("Failures:") or s.startswith("Warnings:"):
        break
    m = re.match(r"Block (\d+), (.*?)( Extension Block)?:$", line)
    if m:
        block = int(m.group(1))
        if block > 0:
            kind = next((v for k, v in EXT_TAGS.items() if m.group(2).startswith(k)), "unknown")
            out.append("ext " + kind)
        section = None
        continue
    if "(should be" in s and s.startswith("Checksum"):
        checksum_ok = False
    m = re.match(r"Manufacturer: (\w+)", s)
    if m and block == 0:
        out.append("manufacturer " + m.group(1))
        continue
    if s.endswith(":") and not s.startswith("DTD") and not s.startswith("VIC"):
        section = s[:-1]
        continue
    if section == "Established Timings I & II":
        r = table_timing(i, s)
        if r:
            out.append("est " + r)
        continue
    if section == "Standard Timings":
        r = table_timing(i, s)
        if r:
            out.append("std " + r)
        continue
    if re.match(r"DTD( \d+)?:", s):
        r = mode(s)
        h = lines[i + 1].split()
        v = lines[i + 2].split()
        out.append("dtd %s %s h %s %s %s %s v %s %s %s %s" % (r[0], r[1], h[1], h[3], h[5], h[7] if len(h) > 7 else "N",
                                                            v[1], v[3], v[5], v[7] if len(v) > 7 else "N"))
        continue
    m = re.match(r"(HDMI )?VIC\s+(\d+):", s)
    if m:
        r = mode_rate(s)
        if section == "Video Data Block" and r:
            out.append("vic %s %s native %d" % (r[0], r[1], 1 if "native" in s else 0))
        elif section == "HDMI VICs" and r:
            out.append("vic %s %s native 0" % r)
        elif section in ("YCbCr 4:2:0 Video Data Block", "YCbCr 4:2:0 Capability Map Data Block") and r:
            out.append("y420 %s %s" % r)
        continue
    m = re.match(r"Display Product Name: '(.*)'$", s)
    if m:
        out.append("name " + m.group(1))
        continue
    m = re.match(r"Display Product Serial Number: '(.*)'$", s)
    if m:
        out.append("serial " + m.group(1))
        continue
    m = re.match(r"Monitor ranges \(.*\): (\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H, max dotclock (\d+) MHz", s)
    if m:
        out.append("range %s %s %s %s %d" % (m.group(1), m.group(2), m.group(3), m.group(4), int(m.group(5)) * 1000))
        continue
    m = re.match(r"Num horizontal tiles: (\d+) Num vertical tiles: (\d+)", s)
    if m:
        tiles = (m.group(1), m.group(2))
        continue
    m = re.match(r"Tile location: (\d+), (\d+)", s)
    if m:
        loc = (m.group(1), m.group(2))
        continue
    m = re.match(r"Tile resolution: (\d+)x(\d+)", s)
    if m:
        out.append("tile %s %s %s %s %s %s" % (loc + tiles + (m.group(1), m.group(2))))
        continue

out.insert(1, "checksum %d" % (1 if checksum_ok else 0))
print("\n".join(out))
