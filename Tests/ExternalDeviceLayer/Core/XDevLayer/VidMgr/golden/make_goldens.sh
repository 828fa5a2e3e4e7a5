#!/usr/bin/env bash
# Regenerates the reference timings the VidMgr tests compare against. Run once
# by hand; the tests read the committed files and need none of these tools.
#
# Tool: edid-decode (Debian package edid-decode 0.1~git20220315.cb74358c2896-1,
# "edid-decode SHA: cb74358c2896 2022-03-30 09:29:27").
# Command lines:
#   edid-decode --dmt <id>                      VESA DMT rows 0x01..0x58
#   edid-decode --vic <vic>                     CTA-861 rows of the VICs below
#   edid-decode --cvt w=<w>,h=<h>,fps=<r>       CVT, normal blanking
#   edid-decode --cvt w=<w>,h=<h>,fps=<r>,rb=1  CVT, reduced blanking (version 1)
#   edid-decode --gtf w=<w>,h=<h>,fps=<r>       GTF, default parameters
#
# Output columns (one timing a line, '#' lines are comments):
#   dmt.txt  id hact vact interlaced refresh_hz clock_khz hfp hs hbp hpos vfp vs vbp vpos rb hrate_khz
#            hborder vborder
#   vic.txt  vic hact vact interlaced refresh_hz clock_khz hfp hs hbp hpos vfp vs vbp vpos
#   cvt.txt  w h fps rb hact clock_khz hfp hs hbp hpos vfp vs vbp vpos refresh_hz hrate_khz
#   gtf.txt  w h fps hact clock_khz hfp hs hbp hpos vfp vs vbp vpos refresh_hz hrate_khz
# refresh_hz is the tool's rate (field rate for interlaced rows); porches of
# interlaced rows are per field, without the half lines. hborder and vborder are
# the border on each side of the active area (0 when the tool prints none); the
# tool's porches leave the border out, so a total counts it twice.
set -euo pipefail
cd "$(dirname "$0")"
command -v edid-decode >/dev/null || { echo "edid-decode is not installed" >&2; exit 1; }
version=$(edid-decode --version | head -1)

# Turns one timing printed by edid-decode into a line of numbers.
parse='
/^(DMT|VIC|CVT|GTF)/ {
    for (i = 1; i <= NF; i++) {
        if ($i ~ /^[0-9]+x[0-9]+i?$/) { geo = $i }
        if ($(i) == "Hz") { rate = $(i-1) }
        if ($(i) == "kHz") { hrate = $(i-1) }
        if ($(i) == "MHz") { clk = $(i-1) }
    }
    rb = ($0 ~ /\(RB\)/) ? 1 : 0
    il = (geo ~ /i$/) ? 1 : 0
    sub(/i$/, "", geo); split(geo, g, "x")
    next
}
/Hfront/ { hfp = $2; hs = $4; hbp = $6; hp = ($8 == "P") ? 1 : 0; hb = ($9 == "Hborder") ? $10 : 0; next }
/Vfront/ && !done {
    vfp = $2; vs = $4; vbp = $6; vp = ($8 == "P") ? 1 : 0; vb = ($9 == "Vborder") ? $10 : 0; done = 1
    printf "%s %s %d %s %.0f %s %s %s %d %s %s %s %d %d %s %s %s\n", g[1], g[2], il, rate, clk * 1000, hfp, hs, hbp, hp, vfp, vs, vbp, vp, rb, hrate, hb, vb
}'

{
    echo "# $version; edid-decode --dmt <id>"
    for id in $(seq 1 88); do
        line=$(edid-decode --dmt "$(printf '0x%02x' "$id")" | awk "$parse")
        set -- $line
        echo "$id $1 $2 $3 $4 $5 $6 $7 $8 $9 ${10} ${11} ${12} ${13} ${14} ${15} ${16} ${17}"
    done
} > dmt.txt

vics="1 2 3 4 5 $(seq -s ' ' 14 20) $(seq -s ' ' 29 43) 46 47 48 49 52 53 56 57 $(seq -s ' ' 60 107)"
{
    echo "# $version; edid-decode --vic <vic>"
    for vic in $vics; do
        line=$(edid-decode --vic "$vic" | awk "$parse")
        set -- $line
        echo "$vic $1 $2 $3 $4 $5 $6 $7 $8 $9 ${10} ${11} ${12} ${13}"
    done
} > vic.txt

sizes="640x480 720x400 800x600 848x480 1024x768 1152x864 1152x870 1280x720 1280x768 1280x800 1280x960 1280x1024
1360x768 1366x768 1400x1050 1440x900 1600x900 1600x1200 1680x1050 1792x1344 1856x1392 1920x1080 1920x1200
1920x1440 2048x1152 2560x1440 2560x1600 3840x2160 4096x2160 1024x600 7680x4320"
{
    echo "# $version; edid-decode --cvt w=<w>,h=<h>,fps=<r>[,rb=1]"
    for s in $sizes; do
        w=${s%x*}; h=${s#*x}
        for r in 50 60 75 85; do
            set -- $(edid-decode --cvt "w=$w,h=$h,fps=$r" | awk "$parse")
            echo "$w $h $r 0 $1 $5 $6 $7 $8 $9 ${10} ${11} ${12} ${13} $4 ${15}"
        done
        for r in 60 120; do
            set -- $(edid-decode --cvt "w=$w,h=$h,fps=$r,rb=1" | awk "$parse")
            echo "$w $h $r 1 $1 $5 $6 $7 $8 $9 ${10} ${11} ${12} ${13} $4 ${15}"
        done
    done
} > cvt.txt

{
    echo "# $version; edid-decode --gtf w=<w>,h=<h>,fps=<r>"
    for s in $sizes; do
        w=${s%x*}; h=${s#*x}
        for r in 50 60 70 75 85; do
            set -- $(edid-decode --gtf "w=$w,h=$h,fps=$r" | awk "$parse")
            echo "$w $h $r $1 $5 $6 $7 $8 $9 ${10} ${11} ${12} ${13} $4 ${15}"
        done
    done
} > gtf.txt
