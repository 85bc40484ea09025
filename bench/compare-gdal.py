#!/usr/bin/env python3
"""blendra-cli against GDAL's gdal_pansharpen.py on one synthetic pair, side by side.

Makes an N x N grey bitmap (cell 1) and an N/4 x N/4 colour bitmap (cell 4) over the same ground
with blendra_bench, once with smooth colours and once with a colour of its own in every pixel,
then times on each pair, for nearest and bilinear sampling:
  blendra-cli            its default thread count, then -T1 and -T2
  gdal_pansharpen.py     one thread, and -threads ALL_CPUS
and prints wall times (best of R runs), blendra's time as a share of GDAL's faster one, and the
peak resident memory of each program. GDAL's run is always its weighted Brovey (equal weights);
blendra's is each fusion method of METHODS (-A, comma-separated; gsa's time includes its
statistics pass).

Usage: bench/compare-gdal.py [N] [R] [BUILD] [METHODS] [SAMPLINGS] [COLOURS]
       (N 8000, R 3, BUILD build, METHODS hsv, SAMPLINGS nearest,bilinear, COLOURS smooth,random)
"""
import os
import resource
import subprocess
import sys
import tempfile
import time


def run(command):
    """Wall seconds and peak RSS (MiB) of one run of command."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: " + " ".join(command))
    return seconds, usage.ru_maxrss / 1024.0


def best(command, repeats):
    runs = [run(command) for _ in range(repeats)]
    return min(r[0] for r in runs), max(r[1] for r in runs)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 8000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    build = sys.argv[3] if len(sys.argv) > 3 else "build"
    methods = sys.argv[4].split(",") if len(sys.argv) > 4 else ["hsv"]
    samplings = sys.argv[5].split(",") if len(sys.argv) > 5 else ["nearest", "bilinear"]
    kinds = sys.argv[6].split(",") if len(sys.argv) > 6 else ["smooth", "random"]
    cli = os.path.join(build, "blendra-cli")
    for colours in kinds:
        with tempfile.TemporaryDirectory(prefix="blendra-compare-") as folder:
            compare(n, repeats, build, cli, folder, colours, methods, samplings)


def compare(n, repeats, build, cli, folder, colours, methods, samplings):
    subprocess.run([os.path.join(build, "bench", "blendra_bench"), str(n), "1", folder, colours],
                   check=True, stdout=subprocess.DEVNULL)
    hi, colour = os.path.join(folder, "hires.bmp"), os.path.join(folder, "colour.bmp")
    out = os.path.join(folder, "out.bmp")
    print("pair: %d x %d grey, %d x %d %s colour; best of %d" %
          (n, n, n // 4, n // 4, colours, repeats))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print("%-24s %12s %12s %12s %10s %12s %12s" % ("run", "blendra s", "gdal 1 s", "gdal all s",
                                                  "ratio", "blendra MiB", "gdal MiB"))
    for method, flag in (("nearest", "-M0"), ("bilinear", "-M1")):
        if method not in samplings:
            continue
        gdal = ["gdal_pansharpen.py", "-q", "-of", "BMP", "-r", method, hi, colour, out]
        one, gdal_rss = best(gdal, repeats)
        every, _ = best(gdal[:1] + ["-threads", "ALL_CPUS"] + gdal[1:], repeats)
        for fusion in methods:
            for threads in ("", "-T1", "-T2"):
                ours, our_rss = best([cli, hi, colour, out, flag, "-A" + fusion] +
                                     ([threads] if threads else []), repeats)
                print("%-24s %12.3f %12.3f %12.3f %10.2f %12.0f %12.0f" %
                      (method + " " + fusion + (" " + threads if threads else ""), ours, one,
                       every, ours / min(one, every), our_rss, gdal_rss))


if __name__ == "__main__":
    main()
