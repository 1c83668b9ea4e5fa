"""Reads Google Benchmark's JSON (with repetitions) and prints each whole shot
beside its floor: the medians, and the ratio itself."""
import json
import sys


def medians(path):
    runs = json.load(open(path))["benchmarks"]
    out = {}
    for run in runs:
        if run.get("aggregate_name") == "median":
            out[run["run_name"]] = run["real_time"]
    return out


m = medians(sys.argv[1])
bare, write = m["BM_BareXShmGetImage"], m["BM_PlainWriteOfBmpSize"]
jpeg_alone = m["BM_JpegCompressionAlone"]
bmp, jpeg = m["BM_BmpShot"], m["BM_JpegShotQuality90"]
print(f"  bare XShmGetImage {bare:.2f} ms, plain write {write:.2f} ms, libjpeg alone {jpeg_alone:.2f} ms")
print(f"  BMP shot  {bmp:6.2f} ms = {bmp / (bare + write):.2f} x (bare copy + plain write)    aim <= 1.30")
print(f"  JPEG shot {jpeg:6.2f} ms = {jpeg / (bare + jpeg_alone):.2f} x (bare copy + libjpeg alone)  aim <= 1.25")
