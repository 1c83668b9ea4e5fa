#!/usr/bin/python3
"""Reads pw-dump's JSON on stdin; prints the ids of the video nodes that a
screen cast's sender offers (Stream/Output/Video), such as the shell's."""
import json
import sys

objects = json.load(sys.stdin)
print(" ".join(str(o["id"]) for o in objects
               if o.get("type", "").endswith(":Node")
               and (o.get("info") or {}).get("props", {}).get("media.class") == "Stream/Output/Video"))
