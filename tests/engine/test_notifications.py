"""Desktop notifications in the real engine: a page's notification reaches a stand-in notification
server on the test's own session bus (org.freedesktop.Notifications) with the product's name and
icon; the server's click reaches the page's `click` handler, the page's close() withdraws it, and
one the server closes fires the page's `close` handler."""

import json
import os
import select
import subprocess
import unittest

from harness import APP, IDENTIFIER, EngineTest, gi_python
from server import page_with

# The desktop's notification server, reduced to what a program uses of it. Prints each call as a
# JSON line ("ready" first, once it owns its name); a line on its input makes it emit a signal:
# "click ID" (ActionInvoked with the default action) or "dismiss ID" (NotificationClosed, reason 2).
SERVER = r"""
import json, sys
from gi.repository import Gio, GLib
XML = '''<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>'''
PATH, NAME = '/org/freedesktop/Notifications', 'org.freedesktop.Notifications'
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
ids = [0]
def emit(signal, args):
    bus.emit_signal(None, PATH, NAME, signal, args)
def called(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if method == 'Notify':
        ids[0] += 1
        app, replaces, icon, summary, body, actions, hints, timeout = args
        print(json.dumps({'call': 'Notify', 'id': ids[0], 'app': app, 'icon': icon,
                          'summary': summary, 'body': body, 'actions': actions,
                          'hints': sorted(hints)}), flush=True)
        invocation.return_value(GLib.Variant('(u)', (ids[0],)))
    elif method == 'CloseNotification':
        print(json.dumps({'call': 'CloseNotification', 'id': args[0]}), flush=True)
        invocation.return_value(None)
        # The server says it is closed (reason 3: closed by a call).
        emit('NotificationClosed', GLib.Variant('(uu)', (args[0], 3)))
    elif method == 'GetCapabilities':
        invocation.return_value(GLib.Variant('(as)', (['actions', 'body'],)))
    else:
        invocation.return_value(GLib.Variant('(ssss)', ('stand-in', 'corvel', '1', '1.2')))
def command(channel, condition):
    words = sys.stdin.readline().split()
    if words[0] == 'click':
        emit('ActionInvoked', GLib.Variant('(us)', (int(words[1]), 'default')))
    else:
        emit('NotificationClosed', GLib.Variant('(uu)', (int(words[1]), 2)))
    return True
bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], called, None, None)
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN, command)
Gio.bus_own_name_on_connection(bus, NAME, 0, lambda c, n: print('"ready"', flush=True), None)
GLib.MainLoop().run()
"""

# Three notifications: one the user clicks, one the page closes, one the user dismisses.
PAGE = r"""
report('permission', Notification.permission).then(function () {
  var clicked = new Notification('Estimate ready', {body: 'Roof job, 3 pages', tag: 'estimate'});
  clicked.onclick = function () { report('event', 'click'); };
  clicked.onshow = function () {
    var closed = new Notification('Upload finished', {body: 'site photos'});
    closed.onshow = function () {
      closed.close();
      var dismissed = new Notification('Reminder', {body: 'Inspection at 9'});
      dismissed.onclose = function () { report('event', 'close'); };
    };
  };
});
"""


class NotificationTest(EngineTest):

    def setUp(self):
        super().setUp()
        self.server = subprocess.Popen([gi_python(), "-W", "ignore", "-c", SERVER],
                                       env=self.bus.env(), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       bufsize=0)
        self.addCleanup(self.stop_server)
        self.assertEqual(self.server_line(), "ready")

    def stop_server(self):
        self.server.terminate()
        self.server.wait(10)
        self.server.stdin.close()
        self.server.stdout.close()

    def server_line(self, timeout=30):
        ready, _, _ = select.select([self.server.stdout], [], [], timeout)
        self.assertTrue(ready, "the notification server heard nothing")
        return json.loads(self.server.stdout.readline().decode())

    def tell_server(self, line):
        self.server.stdin.write((line + "\n").encode())
        self.server.stdin.flush()

    def test_notifications_reach_the_desktop_and_its_clicks_reach_the_page(self):
        # The user allowed the web application's notifications in an earlier run.
        profile = os.path.join(self.home, "data", IDENTIFIER)
        os.makedirs(profile)
        with open(os.path.join(profile, "permissions.json"), "w") as kept:
            json.dump({APP: {"notifications": "allow"}}, kept)
        self.fixture.page("/", page_with(PAGE))
        program = self.start()

        self.assertEqual(self.fixture.wait_report("permission", timeout=30), "granted")
        shown = [self.server_line() for _ in range(2)]
        self.assertEqual(shown[0], {
            "call": "Notify", "id": 1, "app": "Corvel", "icon": IDENTIFIER,
            "summary": "Estimate ready", "body": "Roof job, 3 pages",
            "actions": ["default", "Open"], "hints": ["desktop-entry"]})
        self.assertEqual((shown[1]["summary"], shown[1]["body"]), ("Upload finished", "site photos"))
        # The page's close() withdraws its notification from the desktop (the third may come
        # first: the page closed the second before the server had answered with its id).
        calls = sorted((self.server_line() for _ in range(2)), key=lambda call: call["call"])
        self.assertEqual(calls[0], {"call": "CloseNotification", "id": 2})
        self.assertEqual((calls[1]["id"], calls[1]["summary"]), (3, "Reminder"))

        # The user clicks the first: the page hears it; dismisses the third: the page hears that.
        self.tell_server("click 1")
        self.assertEqual(self.fixture.wait_report("event"), "click")
        self.tell_server("dismiss 3")
        self.assertEqual(self.fixture.wait_report("event", after=len(self.fixture.reports)),
                         "close")
        program.stop()


if __name__ == "__main__":
    unittest.main()
