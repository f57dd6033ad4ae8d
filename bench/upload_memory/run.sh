#!/usr/bin/env bash
# Peak memory and time of uploading a 1 GiB movie with its thumbnail:
# `ardo-veridevuzare send` against `curl -F` sending the same files to the
# same local sink in the same run.
#
# Usage: bench/upload_memory/run.sh [SIZE_MIB] [ROUNDS]   (defaults 1024, 3)
# Builds into $ARDO_BUILD_DIR (default build/) first. Needs /usr/bin/time,
# curl, /usr/bin/python3 and ImageMagick's convert. Goals: the uploader's
# peak RSS under 64 MB and its time within 1.5x of curl's. Exits 1 when a
# goal is missed. Each round runs both uploads one after the other; the
# figures are the best time and the highest peak RSS over the rounds, so a
# busy machine disturbs the comparison less.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
build="${ARDO_BUILD_DIR:-build}"
size_mib="${1:-1024}"
rounds="${2:-3}"
rss_goal_kb=$((64 * 1024))

echo "== building $build"
ARDO_BUILD_DIR="$build" scripts/build >/dev/null
binary="$root/$build/ardo-veridevuzare"

work="$(mktemp -d)"
sink_pid=""
cleanup() {
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export ARDO_BUNDLE="$root/$build/Ardo-VeriDevuzare.bundle"
mkdir -p "$HOME" "$work/event"

echo "== writing a ${size_mib} MiB movie and its thumbnail"
movie="$work/event/clip.mov"
thumb="$work/event/clip.mov.jpg"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$movie"
convert -size 640x480 plasma:fractal "$thumb"
cat "$movie" >/dev/null # both runs read it from the page cache

echo "== starting the sink"
/usr/bin/python3 "$root/bench/upload_memory/sink.py" "$work/port" 2>"$work/sink.log" &
sink_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
base="http://127.0.0.1:$port"

"$binary" defaults write prefUseFQ5AlternateURL -bool YES 2>/dev/null
"$binary" defaults write prefFQ5AlternateURL -string "$base" 2>/dev/null
"$binary" defaults write prefUploadTimeOutVideo -float 3600 2>/dev/null
"$binary" defaults write userLoginName2 -string bench 2>/dev/null

measure() { # label, command...
    local label="$1"; shift
    /usr/bin/time -v -o "$work/$label.time" "$@" >"$work/$label.out" 2>"$work/$label.err"
    local rss wall cpu
    rss="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$label.time")"
    wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$label.time")"
    cpu="$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$work/$label.time")"
    echo "$label $rss $wall $cpu"
}

seconds() { # h:mm:ss or m:ss.ss -> seconds
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<<"$1"
}

printf '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n<data>\n</data>\n' >"$work/dummyfilename.jpg"
ours_rss=0; curl_rss=0; ours_s=""; curl_s=""; ours_cpu=""; curl_cpu=""
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for round in $(seq "$rounds"); do
    echo "== round $round: ardo-veridevuzare send, then curl -F"
    read -r _ rss wall cpu < <(measure ours "$binary" send "$thumb" --root "$work/event")
    grep -q "Upload succeeded." "$work/ours.out" || { cat "$work/ours.out" "$work/ours.err" >&2; exit 1; }
    [ "$rss" -gt "$ours_rss" ] && ours_rss=$rss
    ours_s="$(best "$ours_s" "$(seconds "$wall")")"
    ours_cpu="$(best "$ours_cpu" "$cpu")"
    read -r _ rss wall cpu < <(measure curl curl -sS -f -o /dev/null \
        -F "datafile=@$work/dummyfilename.jpg;type=text/xml" \
        -F "imgfile=@$thumb;type=image/jpeg" -F "videofile=@$movie;type=video/quicktime" "$base/upload/video")
    [ "$rss" -gt "$curl_rss" ] && curl_rss=$rss
    curl_s="$(best "$curl_s" "$(seconds "$wall")")"
    curl_cpu="$(best "$curl_cpu" "$cpu")"
done

echo
echo "sink saw:"
sed 's/^/  /' "$work/sink.log"
echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-22s %12s %10s %10s\n' "" "peak RSS" "best time" "best CPU"
printf '%-22s %9d KB %9.2fs %9.2fs\n' "ardo-veridevuzare send" "$ours_rss" "$ours_s" "$ours_cpu"
printf '%-22s %9d KB %9.2fs %9.2fs\n' "curl -F" "$curl_rss" "$curl_s" "$curl_cpu"

status=0
if [ "$ours_rss" -lt "$rss_goal_kb" ]; then
    echo "memory goal met: $ours_rss KB < $rss_goal_kb KB"
else
    echo "memory goal MISSED: $ours_rss KB >= $rss_goal_kb KB"; status=1
fi
if awk -v a="$ours_s" -v b="$curl_s" 'BEGIN { exit !(a <= 1.5 * b) }'; then
    echo "time goal met: $ours_s s <= 1.5 x $curl_s s"
else
    echo "time goal MISSED: $ours_s s > 1.5 x $curl_s s"; status=1
fi
exit $status
