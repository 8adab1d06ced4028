#!/usr/bin/python3
"""What an assistive tool sees of the window, through AT-SPI.

  atspi_tree.py tree TITLE          prints the window's tree: one line per
                                    object, indented, with its role, name,
                                    states and relations, and a gauge's value
  atspi_tree.py watch TITLE SECONDS prints the events that a screen reader
                                    announces from (text and name changes,
                                    value changes), one line each, for SECONDS

Run on the session bus the program uses (dbus-run-session).
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def find_window(title, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for win in app:
                if win is not None and win.name == title:
                    return win
        time.sleep(0.2)
    sys.exit(f"atspi: no window named {title!r}")


def describe(obj):
    role = obj.getRoleName()
    states = obj.getState()
    flags = [n for n, s in (("showing", pyatspi.STATE_SHOWING), ("focusable", pyatspi.STATE_FOCUSABLE),
                            ("focused", pyatspi.STATE_FOCUSED), ("sensitive", pyatspi.STATE_SENSITIVE))
             if states.contains(s)]
    line = f"{role} {obj.name!r} [{' '.join(flags)}]"
    try:
        v = obj.queryValue()
        line += f" value={v.currentValue:g}/{v.maximumValue:g}"
    except NotImplementedError:
        pass
    for rel in obj.getRelationSet():
        targets = [rel.getTarget(i) for i in range(rel.getNTargets())]
        kind = pyatspi.relationToString(rel.getRelationType()) if hasattr(pyatspi, "relationToString") \
            else str(rel.getRelationType())
        line += f" {kind}=" + ",".join(f"{t.getRoleName()}:{t.name!r}" for t in targets)
    live = obj.getAttributes()
    live = [a for a in live if a.startswith("live:") or a.startswith("container-live:")]
    if live:
        line += " " + " ".join(live)
    return line


def tree(obj, depth=0):
    print("  " * depth + describe(obj))
    for child in obj:
        if child is not None:
            tree(child, depth + 1)


def watch(win, seconds):
    pid = win.getApplication().get_process_id()

    def on_event(event):
        src = event.source
        try:
            if src.getApplication().get_process_id() != pid:
                return
        except Exception:
            return
        what = event.type
        if what.startswith("object:text-changed:insert") or what.startswith("object:property-change:accessible-name"):
            text = event.any_data if isinstance(event.any_data, str) else src.name
            print(f"{what} {src.getRoleName()} {text!r}", flush=True)
        elif what.startswith("object:property-change:accessible-value") or what.startswith("object:value-changed"):
            try:
                v = src.queryValue()
                print(f"value {src.getRoleName()} {src.name!r} {v.currentValue:g}/{v.maximumValue:g}", flush=True)
            except NotImplementedError:
                pass
        elif what.startswith("object:announcement"):
            print(f"announcement {event.any_data!r}", flush=True)

    for kind in ("object:text-changed:insert", "object:property-change:accessible-name",
                 "object:property-change:accessible-value", "object:value-changed", "object:announcement"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    print("watching", flush=True)
    pyatspi.Registry.start()


def main():
    mode, title = sys.argv[1], sys.argv[2]
    win = find_window(title)
    if mode == "tree":
        tree(win)
    elif mode == "watch":
        watch(win, float(sys.argv[3]))
    else:
        sys.exit("usage: atspi_tree.py tree|watch TITLE [SECONDS]")


main()
