#!/usr/bin/env bash
# Regenerates the expectation files <name>.txt of the real EDIDs in
# ../../../../../../../shared/data/edid/ from the output of edid-decode.
#
#   edid-decode version: 0.1~git20220315.cb74358c2896-1 (Debian package edid-decode)
#   command line per EDID: edid-decode -c -L <name>.bin
#
# Each line is one fact the parser must reproduce:
#   manufacturer <PNP id>        checksum <1|0>            ext <tag of each extension block>
#   est <W>x<H>[i] [<kHz> h <front> <sync> <back> <P|N> v <front> <sync> <back> <P|N>]
#   std <W>x<H>[i] [<kHz> h ... v ...]
#                                (clock and porches for the timings of fixed tables: DMT, and the
#                                 IBM and Apple established timings; a border is counted in the
#                                 porch beside it; geometry only for GTF and CVT timings)
#   dtd <W>x<H>[i] <kHz> h <front> <sync> <back> <P|N> v <front> <sync> <back> <P|N>
#   vic <W>x<H>[i] <Hz> native <0|1>    (Video Data Block SVDs, then HDMI VICs; rate rounded,
#                                         field rate when interlaced)
#   y420 <W>x<H>[i] <Hz>                (4:2:0 Video Data Block, then capability map)
#   name <text>  serial <text>  range <minV> <maxV> <minH> <maxH> <max clock kHz>
#   tile <hloc> <vloc> <htiles> <vtiles> <width> <height>
# Differences that the parser makes on purpose are listed in deviations.txt.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="${1:-$here/../../../../../../../shared/data/edid}"
for bin in "$data"/*.bin; do
  name="$(basename "$bin" .bin)"
  # edid-decode exits nonzero when an EDID fails its conformity checks.
  { edid-decode -c -L "$bin" || true; } | python3 "$here/edid_decode_to_expect.py" > "$here/$name.txt"
done
