"""Desktop notifications in the real engine: a page's notification reaches a stand-in notification
server on the test's own session bus (org.freedesktop.Notifications) with the product's name and
icon; the server's click brings the window to the front and reaches the page's `click` handler,
the page's close() withdraws it, and one the server closes fires the page's `close` handler.
Clicks and closes that another program on the bus sends in the server's name reach nothing."""

import json
import os
import select
import subprocess
import unittest

from desktop import CoveringWindow, in_front, x_id
from harness import APP, IDENTIFIER, EngineTest, gi_python
from server import page_with

# The desktop's notification server, reduced to what a program uses of it. Prints each call as a
# JSON line ("ready" first, once it owns its name); a line on its input makes it emit a signal:
# "click ID" (ActionInvoked with the default action) or "dismiss ID" (NotificationClosed, reason 2).
# "forge click|dismiss ID" sends the same signal in the server's name but from another connection
# of its own, and prints "forged" once the bus has passed it on.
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
def emit(signal, args, on=bus):
    on.emit_signal(None, PATH, NAME, signal, args)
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
def signal(word, id, on=bus):
    if word == 'click':
        emit('ActionInvoked', GLib.Variant('(us)', (id, 'default')), on)
    else:
        emit('NotificationClosed', GLib.Variant('(uu)', (id, 2)), on)
def command(channel, condition):
    words = sys.stdin.readline().split()
    if words[0] != 'forge':
        signal(words[0], int(words[1]))
        return True
    other = Gio.DBusConnection.new_for_address_sync(
        Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    signal(words[1], int(words[2]), other)
    # The bus answers in order: once it has, it has passed the signal on to the program.
    other.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                    'GetId', None, None, Gio.DBusCallFlags.NONE, -1, None)
    other.close_sync(None)
    print('"forged"', flush=True)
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

# Two notifications, the second once the first is shown; the page reports everything it heard of
# them, in order, each time it hears more.
HEARD = r"""
var heard = [];
function hear(what) { heard.push(what); report('heard', heard); }
function notify(name, then) {
  var shown = new Notification(name, {body: 'Roof job, 3 pages'});
  shown.onclick = function () { hear(name + ' click'); };
  shown.onclose = function () { hear(name + ' close'); };
  shown.onshow = then;
}
report('permission', Notification.permission).then(function () {
  notify('first', function () { notify('second', function () {}); });
});
"""


class NotificationTest(EngineTest):
    window_manager = True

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

    def start_allowed(self, page):
        # The user allowed the web application's notifications in an earlier run.
        profile = os.path.join(self.home, "data", IDENTIFIER)
        os.makedirs(profile)
        with open(os.path.join(profile, "permissions.json"), "w") as kept:
            json.dump({APP: {"notifications": "allow"}}, kept)
        self.fixture.page("/", page_with(page))
        return self.start()

    def test_notifications_reach_the_desktop_and_its_clicks_reach_the_page(self):
        program = self.start_allowed(PAGE)

        self.assertEqual(self.fixture.wait_report("permission", timeout=30), "granted")
        shown = [self.server_line() for _ in range(2)]
        self.assertEqual(shown[0], {
            "call": "Notify", "id": 1, "app": "Corvel", "icon": IDENTIFIER,
            "summary": "Estimate ready", "body": "Roof job, 3 pages",
            "actions": ["default", "Open"], "hints": ["desktop-entry"]})
        self.assertEqual((shown[1]["summary"], shown[1]["body"]),
                         ("Upload finished", "site photos"))
        # The page's close() withdraws its notification from the desktop (the third may come
        # first: the page closed the second before the server had answered with its id).
        calls = sorted((self.server_line() for _ in range(2)), key=lambda call: call["call"])
        self.assertEqual(calls[0], {"call": "CloseNotification", "id": 2})
        self.assertEqual((calls[1]["id"], calls[1]["summary"]), (3, "Reminder"))

        # The user clicks the first while another window covers the program's: the window comes
        # to the front and the page hears the click; dismisses the third: the page hears that.
        window = x_id(program.window())
        with CoveringWindow(self.display):
            self.assertFalse(in_front(self.display, window))
            self.tell_server("click 1")
            self.assertEqual(self.fixture.wait_report("event"), "click")
            self.wait_until(lambda: in_front(self.display, window),
                            message="the window of the clicked notification stayed behind")
        self.tell_server("dismiss 3")
        self.assertEqual(self.fixture.wait_report("event", after=len(self.fixture.reports)),
                         "close")
        program.stop()

    def heard(self, last):
        """All the page had heard when it heard `last`."""
        def find():
            for heard in self.fixture.report_values("heard"):
                if json.loads(heard)[-1] == last:
                    return json.loads(heard)
            return None
        heard = self.fixture.wait_for(find)
        self.assertIsNotNone(heard, "the page never heard " + last)
        return heard

    def test_clicks_and_closes_from_another_sender_reach_nothing(self):
        program = self.start_allowed(HEARD)
        self.assertEqual(self.fixture.wait_report("permission", timeout=30), "granted")
        self.assertEqual([self.server_line()["summary"] for _ in range(2)], ["first", "second"])
        # Another program on the bus clicks the first and closes the second in the server's name
        # (the bus has passed each on before the server's own signals): neither reaches the page.
        # The server's own close of the first, click and close of the second are all it hears.
        self.tell_server("forge click 1")
        self.assertEqual(self.server_line(), "forged")
        self.tell_server("dismiss 1")
        self.assertEqual(self.heard("first close"), ["first close"])
        self.tell_server("forge dismiss 2")
        self.assertEqual(self.server_line(), "forged")
        self.tell_server("click 2")
        self.assertEqual(self.heard("second click"), ["first close", "second click"])
        self.tell_server("dismiss 2")
        self.assertEqual(self.heard("second close"),
                         ["first close", "second click", "second close"])
        program.stop()


if __name__ == "__main__":
    unittest.main()
