"""Reads Google Benchmark's JSON (with repetitions) and prints each whole shot
beside its floor, the same work with nothing around it (the copy, the same
conversion or libjpeg, the unnamed file written, put on the disk and named):
the medians, and the ratio itself; and the parts measured alone."""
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
bmp_floor, jpeg_floor = m["BM_BmpFloor"], m["BM_JpegFloorQuality90"]
print(f"  bare XShmGetImage {bare:.2f} ms, plain write {write:.2f} ms, libjpeg alone {jpeg_alone:.2f} ms")
print(f"  BMP shot  {bmp:6.2f} ms = {bmp / bmp_floor:.2f} x its floor ({bmp_floor:.2f} ms)  aim <= 1.15")
print(f"  JPEG shot {jpeg:6.2f} ms = {jpeg / jpeg_floor:.2f} x its floor ({jpeg_floor:.2f} ms)  aim <= 1.15")
