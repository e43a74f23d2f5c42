"""A GTK 3 window at the top-left corner of the screen that drags the files named on its command
line (as text/uri-list) when the mouse drags from it. It reports on stdout what happened to the
drag, one line each: "ready", "begin", "data-get", "end" and "failed <reason>".

    python3 drag_source.py WIDTH HEIGHT FILE...
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(0, 0)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-begin", lambda *_: say("begin"))

    def data_get(_widget, _context, selection, _info, _time):
        selection.set_uris(uris)
        say("data-get")

    area.connect("drag-data-get", data_get)
    area.connect("drag-end", lambda *_: say("end"))

    def failed(_widget, _context, result):
        say("failed %s" % result.value_nick)
        return False

    area.connect("drag-failed", failed)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: say("ready"))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
