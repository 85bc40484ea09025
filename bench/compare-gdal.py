#!/usr/bin/env python3
"""blendra-cli against GDAL's gdal_pansharpen.py on one synthetic pair, side by side.

Makes an N x N grey bitmap (cell 1) and an N/4 x N/4 colour bitmap (cell 4) over the same ground
with blendra_bench, once with smooth colours and once with a colour of its own in every pixel,
then times on each pair, for nearest and bilinear sampling:
  blendra-cli            its default thread count, then -T1 and -T2
  gdal_pansharpen.py     one thread, and -threads ALL_CPUS
and prints wall times (best of R runs), blendra's time as a share of GDAL's faster one, the
peak resident memory of each program, and blendra's speed on two threads as a multiple of its
speed on one. GDAL's run is always its weighted Brovey (equal weights); blendra's is each fusion
method of METHODS (-A, comma-separated; gsa's time includes its statistics pass). Every run is a
whole process that replaces the last run's output; blendra's thread counts take turns within
every repeat, and its two-thread speed-up is given from the best runs and as the median of the
repeats. For a measure of what the machine's cores give together, two one-thread runs of the first
method are also timed side by side in those turns, each replacing a file of its own, against one
such run alone: their work as a multiple of one run's in the same time is what two cores give this
job when the runs share nothing.

With --tiled the smooth pair is first written by gdal_translate as tiled, Deflate-compressed
GeoTIFFs (which blendra reads through GDAL), and blendra-cli (its default thread count, HSV) is
timed against gdal_pansharpen.py -threads ALL_CPUS on those files; the output's bytes are compared
with those of blendra's run on the uncompressed bitmaps.

Usage: bench/compare-gdal.py [--tiled] [N] [R] [BUILD] [METHODS] [SAMPLINGS] [COLOURS]
       (N 8000, R 3, BUILD build, METHODS hsv, SAMPLINGS nearest,bilinear, COLOURS smooth,random)
"""
import filecmp
import os
import subprocess
import sys
import tempfile
import time


def interleaved(entries, repeats):
    """Wall seconds of every run of each entry, and each entry's peak RSS (MiB). An entry is a
    command, or a list of commands run at the same time (timed until the last ends). The entries
    take turns within every repeat, so that a machine that drifts from minute to minute slows them
    alike."""
    seconds = [[] for _ in entries]
    rss = [0.0 for _ in entries]
    for _ in range(repeats):
        for i, entry in enumerate(entries):
            together = entry if isinstance(entry[0], list) else [entry]
            start = time.perf_counter()
            children = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        for c in together]
            for command, child in zip(together, children):
                _, status, usage = os.wait4(child.pid, 0)
                if status != 0:
                    sys.exit("failed: " + " ".join(command))
                rss[i] = max(rss[i], usage.ru_maxrss / 1024.0)
            seconds[i].append(time.perf_counter() - start)
    return seconds, rss


def best(command, repeats):
    """Wall seconds (best of repeats) and peak RSS (MiB) of command."""
    seconds, rss = interleaved([command], repeats)
    return min(seconds[0]), rss[0]


def ratios(numerators, denominators, scale=1.0):
    """scale * numerator / denominator of the best runs, and the median of the ratios of the runs
    of one repeat."""
    paired = sorted(scale * a / b for a, b in zip(numerators, denominators))
    return scale * min(numerators) / min(denominators), paired[len(paired) // 2]


def main():
    args = sys.argv[1:]
    tiled = "--tiled" in args
    args = [a for a in args if a != "--tiled"]
    n = int(args[0]) if len(args) > 0 else 8000
    repeats = int(args[1]) if len(args) > 1 else 3
    build = args[2] if len(args) > 2 else "build"
    methods = args[3].split(",") if len(args) > 3 else ["hsv"]
    samplings = args[4].split(",") if len(args) > 4 else ["nearest", "bilinear"]
    kinds = args[5].split(",") if len(args) > 5 else ["smooth", "random"]
    cli = os.path.join(build, "blendra-cli")
    if tiled:
        with tempfile.TemporaryDirectory(prefix="blendra-compare-") as folder:
            compare_tiled(n, repeats, build, cli, folder)
        return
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
            command = [cli, hi, colour, out, flag, "-A" + fusion]
            one_thread = command + ["-T1"]
            entries = [command, one_thread, command + ["-T2"]]
            # What two cores give here at all, for the first method: two one-thread runs at once,
            # each replacing a file of its own, against one such run alone. (Deleting the last
            # output before a run instead would time the file system's discarding of its blocks,
            # which here slows the next run.)
            if fusion == methods[0]:
                second = one_thread[:3] + [out[:-4] + "-2.bmp"] + one_thread[4:]
                entries.append([one_thread, second])
            seconds, rss = interleaved(entries, repeats)
            for threads, runs, our_rss in zip(("", "-T1", "-T2"), seconds, rss):
                ours = min(runs)
                print("%-24s %12.3f %12.3f %12.3f %10.2f %12.0f %12.0f" %
                      (method + " " + fusion + (" " + threads if threads else ""), ours, one,
                       every, ours / min(one, every), our_rss, gdal_rss))
            # The default and -T2 are the same setting on two cores: the better of the two.
            two = [min(a, b) for a, b in zip(seconds[0], seconds[2])]
            print("%-24s %12.2f x one thread's speed (best runs), %.2f (median of turns)" %
                  (("  two threads",) + ratios(seconds[1], two)))
            if len(seconds) > 3:
                print("%-24s %12.2f x one run's work in the same time (best runs), %.2f (median)" %
                      (("  two one-thread runs",) + ratios(seconds[1], seconds[3], 2.0)))


def compare_tiled(n, repeats, build, cli, folder):
    subprocess.run([os.path.join(build, "bench", "blendra_bench"), str(n), "1", folder, "smooth"],
                   check=True, stdout=subprocess.DEVNULL)
    hi, colour = os.path.join(folder, "hires.bmp"), os.path.join(folder, "colour.bmp")
    tiled = ["-q", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE"]
    hi_tif, colour_tif = os.path.join(folder, "hires.tif"), os.path.join(folder, "colour.tif")
    subprocess.run(["gdal_translate"] + tiled + [hi, hi_tif], check=True)
    subprocess.run(["gdal_translate"] + tiled + [colour, colour_tif], check=True)
    reference, out = os.path.join(folder, "reference.bmp"), os.path.join(folder, "out.bmp")
    subprocess.run([cli, hi, colour, reference], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    print("pair: %d x %d grey, %d x %d smooth colour, tiled Deflate GeoTIFFs; best of %d" %
          (n, n, n // 4, n // 4, repeats))
    print("%-12s %12s %12s %10s %12s %12s %s" % ("method", "blendra s", "gdal all s", "ratio",
                                                "blendra MiB", "gdal MiB", "bytes as uncompressed"))
    for method, flag in (("nearest", "-M0"), ("bilinear", "-M1")):
        gdal = ["gdal_pansharpen.py", "-threads", "ALL_CPUS", "-q", "-of", "BMP", "-r", method,
                hi_tif, colour_tif, os.path.join(folder, "gdal.bmp")]
        every, gdal_rss = best(gdal, repeats)
        subprocess.run([cli, hi, colour, reference, flag], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        ours, our_rss = best([cli, hi_tif, colour_tif, out, flag], repeats)
        same = filecmp.cmp(out, reference, shallow=False) and filecmp.cmp(
            out + "w", reference + "w", shallow=False)
        print("%-12s %12.3f %12.3f %10.2f %12.0f %12.0f %s" %
              (method, ours, every, ours / every, our_rss, gdal_rss, "yes" if same else "NO"))


if __name__ == "__main__":
    main()
