#!/usr/bin/env python3
"""What a "settings.xml" holds, one fact a line, whatever its layout.

  settings_summary.py FILE

The file holds several top-level elements and no root, so it is read inside one. Prints:
  top: the names of the top-level elements, in file order
  settings: outputrate=... delayms=... ipAddress=... (the texts as they stand, in file order)
  mirva2: / osc: one line per node, its ip text
  camera: name focus iris zoom, one line per camera
  encoder: name map, one line per encoder, followed by
  lensmap: name "mapName" where the encoder holds a mapName (its lens map by name)
Exits with 1 and a message when the file does not parse.
"""
import sys
import xml.etree.ElementTree as ET

with open(sys.argv[1], "rb") as f:
    content = f.read()
try:
    root = ET.fromstring(b"<file>" + content + b"</file>")
except ET.ParseError as error:
    sys.exit("settings_summary: %s does not parse: %s" % (sys.argv[1], error))


def text(element, name):
    child = element.find(name)
    return "<missing>" if child is None else (child.text or "")


print("top:", " ".join(child.tag for child in root))
settings = root.find("settings")
if settings is not None:
    print("settings:", " ".join("%s=%s" % (child.tag, child.text or "") for child in settings))
for tag in ("mirva2", "osc"):
    element = root.find(tag)
    for node in [] if element is None else element.findall("node"):
        print("%s: %s" % (tag, text(node, "ip")))
cameras = root.find("cameras")
for camera in [] if cameras is None else cameras.findall("camera"):
    print("camera:", " ".join(text(camera, name) for name in ("name", "focus", "iris", "zoom")))
encoders = root.find("encoders")
for encoder in [] if encoders is None else encoders.findall("encoder"):
    print("encoder:", text(encoder, "name"), text(encoder, "map"))
    if encoder.find("mapName") is not None:
        print("lensmap: %s \"%s\"" % (text(encoder, "name"), text(encoder, "mapName")))
