#!/usr/bin/python3
# For each shot, which of the pictures it holds exactly below GNOME's top
# bar: one line a shot, "NAME INDEX DIFFERENCES", INDEX -1 where none matches
# (DIFFERENCES then counts the pixels that differ from the nearest picture).
# Usage: which_picture.py TOP PICTURE... -- SHOT...
import sys

from PIL import Image, ImageChops

args = sys.argv[1:]
top = int(args[0])
split = args.index("--")
pictures = [Image.open(p).convert("RGB") for p in args[1:split]]


def below(image):
    return image.crop((0, top, image.width, image.height))


def differing(a, b):
    if a.size != b.size:
        return a.width * a.height
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v else 0)
    return diff.histogram()[255]


cropped = [below(p) for p in pictures]
for shot in args[split + 1:]:
    image = below(Image.open(shot).convert("RGB"))
    counts = [differing(image, p) for p in cropped]
    best = min(range(len(counts)), key=lambda i: counts[i])
    print(shot, best if counts[best] == 0 else -1, counts[best])
