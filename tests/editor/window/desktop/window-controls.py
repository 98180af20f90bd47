#!/usr/bin/python3
# What a program shows on the tests' desktop, read through AT-SPI as a screen reader
# reads it: one JSON array of every showing node of its windows, in the tree's
# order, each {"role", "name", "x", "y", "width", "height", "checked", "enabled"} in
# screen pixels. The program must run with Qt's accessibility on
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
#
#   window-controls.py PID
import json
import sys

import pyatspi

pid = int(sys.argv[1])
found = []


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    try:
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            return
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        found.append({"role": node.getRoleName(), "name": node.name, "x": box.x, "y": box.y, "width": box.width,
                      "height": box.height, "checked": states.contains(pyatspi.STATE_CHECKED),
                      "enabled": states.contains(pyatspi.STATE_ENABLED)})
        count = min(node.childCount, 3000)
    except Exception:
        return  # a node that went while it was read
    for i in range(count):
        try:
            walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass


desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    application = desktop.getChildAtIndex(i)
    try:
        if application is None or application.get_process_id() != pid:
            continue
        for j in range(application.childCount):
            walk(application.getChildAtIndex(j))
    except Exception:
        continue
print(json.dumps(found))
