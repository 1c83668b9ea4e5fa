#!/usr/bin/python3
"""Reads pw-dump's JSON on stdin; prints the ids of the nodes that feed a
video capture stream (a screen cast's source, as a receiver sees it)."""
import json
import sys

objects = json.load(sys.stdin)
receivers = {o["id"] for o in objects
             if o.get("type", "").endswith(":Node")
             and (o.get("info") or {}).get("props", {}).get("media.class") == "Stream/Input/Video"}
sources = {(o.get("info") or {}).get("output-node-id") for o in objects
           if o.get("type", "").endswith(":Link")
           and (o.get("info") or {}).get("input-node-id") in receivers}
print(" ".join(str(node) for node in sorted(s for s in sources if s is not None)))
