"""The page-to-host call bridge in the real engine: who may call, what refusals say, what a call
without the key gets, frames, calls made while a document leaves, and the built-in groups."""

import json
import re
import unittest
from urllib.parse import urlsplit

from harness import APP, SITE, SITE_PORT, EngineTest, run
from server import page_with

# Helpers of every test page. settle() reports how a promise ended, or {"pending": true} when it
# has not ended `deadline` ms after the call; call() goes through the page's bridge API; raw()
# sends a call through the test build's hook that lets the page name the key it carries.
BRIDGE_JS = r"""
function settle(name, promise, deadline) {
  var done = false;
  if (deadline) setTimeout(function () { if (!done) report(name, {pending: true}); }, deadline);
  // Settles once the report is out, so that a page may leave then.
  return promise.then(function (value) {
    done = true;
    return report(name, {ok: true, value: value === undefined ? null : value});
  }, function (error) {
    done = true;
    return report(name, {ok: false, error: String(error)});
  });
}
function call(name, command, args, deadline) {
  var bridge = window.__corvelShell;
  return settle(name, bridge ? bridge.invoke(command, args) : Promise.reject('no bridge'),
                deadline);
}
var rawId = 1000000;
function raw(name, command, key, deadline) {
  var id = rawId++;
  var answered = new Promise(function (resolve, reject) {
    window.addEventListener('__corvelShell:reply', function (event) {
      var answer = JSON.parse(event.detail);
      if (answer.id === id) { if (answer.ok) resolve(answer.value); else reject(answer.error); }
    });
  });
  var message = {id: id, cmd: command, args: {}};
  if (key !== undefined) message.key = key;
  var detail = JSON.stringify(message);
  window.dispatchEvent(new CustomEvent('__corvelShell:test-raw', {detail: detail}));
  return settle(name, answered, deadline);
}
function go(url) { window.location.href = url; }
function tell(name, value) { return report(name, JSON.stringify(value)); }
"""

SITE_HOST_APP_PORT = "https://127.0.0.1:%d" % SITE_PORT  # the application's host, another port


def bridge_page(script, body=""):
    return page_with(BRIDGE_JS + script, body)


def not_allowed(command):
    return {"ok": False, "error": "Command %s not allowed by ACL" % command}


class BridgeTest(EngineTest):

    def reports(self, *names, timeout=20):
        """The values of the named reports, waiting for each."""
        values = {}
        for name in names:
            value = self.fixture.wait_report(name, timeout)
            self.assertIsNotNone(value, "no report %r; got %r" % (name, self.fixture.reports))
            values[name] = json.loads(value)
        return values

    def test_the_web_application_may_call_its_grant_on_every_path(self):
        reads = ["bundle_type", "name", "version", "identifier", "shell_version",
                 "supports_multiple_windows"]
        script = """
        var prefix = location.pathname + ':';
        Promise.all(%s.map(function (command) {
          return call(prefix + command, 'plugin:app|' + command);
        })).then(function () { if (NEXT) go(NEXT); });
        """ % json.dumps(reads)
        for path, following in (("/", "/app/about"), ("/app/about", "/deep/page?x=1#part"),
                                ("/deep/page", None)):
            self.fixture.page(path, bridge_page("var NEXT = %s;" % json.dumps(following) + script))
        self.start()
        expected = {"bundle_type": None, "name": "Corvel", "version": "0.1.0",
                    "identifier": "com.corvelhq.corvel", "shell_version": "0.1.0",
                    "supports_multiple_windows": True}
        for path in ("/", "/app/about", "/deep/page"):
            got = self.reports(*(path + ":" + command for command in reads))
            self.assertEqual({name.split(":", 1)[1]: value for name, value in got.items()},
                             {command: {"ok": True, "value": value}
                              for command, value in expected.items()}, path)

    def test_every_other_origin_is_refused_every_command(self):
        plain_port = self.fixture.serve_plain_http()
        chain = [("site", SITE + "/public"), ("other-port", SITE_HOST_APP_PORT + "/other-port"),
                 ("plain", "http://127.0.0.1:%d/plain" % plain_port)]
        self.fixture.page("/", bridge_page("go(%s);" % json.dumps(chain[0][1])))
        script = """
        Promise.all([call(WHERE + ':bundle_type', 'plugin:app|bundle_type'),
                     call(WHERE + ':app-command', 'corvel_sync'),
                     call(WHERE + ':name', 'plugin:app|name')])
          .then(function () { if (NEXT) go(NEXT); });
        """
        for i, (where, url) in enumerate(chain):
            following = chain[i + 1][1] if i + 1 < len(chain) else None
            page = bridge_page("var WHERE = %s, NEXT = %s;" % (json.dumps(where),
                                                              json.dumps(following)) + script)
            site = {"site": "site", "other-port": "site", "plain": "plain"}[where]
            self.fixture.page(urlsplit(url).path, page, site=site)
        self.start()
        for where, _ in chain:
            got = self.reports(where + ":bundle_type", where + ":app-command", where + ":name")
            self.assertEqual(got, {where + ":bundle_type": not_allowed("plugin:app|bundle_type"),
                                   where + ":app-command": not_allowed("corvel_sync"),
                                   where + ":name": not_allowed("plugin:app|name")}, where)

    def test_a_document_of_the_application_with_an_opaque_origin_is_refused(self):
        # A sandboxed document on the application's address has no origin it could prove.
        self.fixture.page("/", bridge_page("""
        tell('origin', self.origin);
        call('bundle_type', 'plugin:app|bundle_type');
        """), headers={"Content-Security-Policy": "sandbox allow-scripts"})
        self.start()
        got = self.reports("origin", "bundle_type")
        self.assertEqual(got, {"origin": "null",
                               "bundle_type": not_allowed("plugin:app|bundle_type")})

    def test_what_the_web_application_gets_outside_its_grant(self):
        cases = [
            ("set_title", "plugin:window|set_title", {"title": "Hijacked"},
             not_allowed("plugin:window|set_title")),
            ("app-command", "corvel_sync", {},
             {"ok": False, "error": "Command corvel_sync not found"}),
            ("unknown-group", "plugin:ledger|read", {}, not_allowed("plugin:ledger|read")),
            ("no-command", "plugin:window", {}, not_allowed("plugin:window")),
            ("letter-case", "plugin:App|name", {}, not_allowed("plugin:App|name")),
            ("menu", "plugin:menu|new", {},
             {"ok": False, "error": "command new needs the argument kind"}),
            ("close", "plugin:resources|close", {"rid": 7},
             {"ok": False, "error": "resource id 7 is not held for this webview"}),
            ("bad-args", "plugin:path|join", {"paths": "a"},
             {"ok": False, "error": "invalid argument paths of command join: expected an array "
                                    "of strings"}),
            ("join", "plugin:path|join", {"paths": ["a", "b", "..", "c"]},
             {"ok": True, "value": "a/c"}),
            ("unicode", "plugin:app|n\u00e4m\u00e9 \U0001f6e0", {},
             not_allowed("plugin:app|n\u00e4m\u00e9 \U0001f6e0")),
            ("lone-surrogate", "plugin:app|name", {"text": "\ud800"},
             {"ok": False, "error": "TypeError: a call holds text that is not well formed"}),
            ("args-not-object", "plugin:app|name", 5,
             {"ok": False, "error": "TypeError: the arguments of a command are an object"}),
        ]
        script = "".join("call(%s, %s, %s);" % (json.dumps(name), json.dumps(command),
                                                json.dumps(args))
                         for name, command, args, _ in cases)
        self.fixture.page("/", bridge_page(script))
        program = self.start()
        got = self.reports(*(name for name, *_ in cases))
        self.assertEqual(got, {name: expected for name, _, _, expected in cases})
        self.assertEqual(run("xdotool", "getwindowname", program.window(),
                             env=self.display.env()).strip(), "Corvel")

    def test_every_call_settles_and_a_big_argument_comes_back_exact(self):
        script = r"""
        // 40 submenus, each inside the one before: deeper than the bridge reads.
        function nested(depth) {
          var item = {kind: 'MenuItem', text: 'Leaf'};
          for (var i = 0; i < depth; i++) item = {kind: 'Submenu', text: 'Level', items: [item]};
          return {kind: 'Menu', options: {items: [item]}};
        }
        call('deep', 'plugin:menu|new', nested(40));
        call('deep-enough', 'plugin:menu|new', nested(29)).then(function () {
          // Text that only looks like an escaped lone surrogate, and a real pair.
          return call('escapes', 'plugin:path|basename', {path: '\\ud800 \ud83d\ude00 \\\\'});
        });
        call('date', 'plugin:app|name', new Date());
        // 48 MiB of text with characters of every UTF-8 length, quotes, backslashes and controls.
        var piece = 'a\u00e9\u20ac\ud83d\ude00"\\\n\u0001z';
        var big = piece.repeat(Math.ceil((48 << 20) / piece.length));
        window.__corvelShell.invoke('plugin:path|basename', {path: big}).then(function (value) {
          tell('big', {exact: value === big, length: value.length, sent: big.length});
        }, function (error) { tell('big', {error: String(error)}); });
        """
        self.fixture.page("/", bridge_page(script))
        self.start()
        got = self.reports("deep", "deep-enough", "escapes", "date", timeout=60)
        self.assertEqual(got["deep"], {
            "ok": False, "error": "the arguments of command plugin:menu|new nest deeper than "
                                  "the bridge allows (62 levels)"})
        self.assertTrue(got["deep-enough"]["ok"], got["deep-enough"])
        self.assertEqual(got["escapes"], {"ok": True, "value": "\\ud800 \U0001f600 \\\\"})
        self.assertEqual(got["date"], {
            "ok": False, "error": "TypeError: the arguments of a command are an object"})
        big = self.reports("big", timeout=120)["big"]
        self.assertGreaterEqual(big.get("sent", 0), 48 << 20, big)
        self.assertEqual(big, {"exact": True, "length": big["sent"], "sent": big["sent"]})

    def test_calls_made_in_one_turn_each_settle_with_their_own_answer_in_order(self):
        # The transport carries the calls of one turn together: each still gets its own answer
        # (or refusal), in the order the calls were made, and text that is no call among them
        # harms none. Text with the transport's separator (U+001E) in it is no JSON text: as
        # ever, no part of it gets a reply.
        script = r"""
        var shell = window.__corvelShell, calls = [], order = [], forged = [];
        window.addEventListener('__corvelShell:reply', function (event) {
          var id = JSON.parse(event.detail).id;
          if (id >= 424242) forged.push(id);
        });
        function track(i, promise) {
          calls.push(promise.then(function (value) { order.push(i); return {ok: true, value: value}; },
                                  function (error) { order.push(i); return {ok: false, error: String(error)}; }));
        }
        for (var i = 0; i < 600; i++) {
          if (i % 3 === 0) track(i, shell.invoke('plugin:path|basename', {path: 'a/b' + i}));
          else if (i % 3 === 1) track(i, shell.invoke('plugin:window|set_title', {title: 'x'}));
          else track(i, shell.invoke('plugin:path|join', {paths: 'a'}));
          if (i === 300) window.dispatchEvent(new CustomEvent('__corvelShell:call', {detail: 'no call'}));
          if (i === 400) {
            window.dispatchEvent(new CustomEvent('__corvelShell:call', {detail:
                '{"id":424242,"cmd":"plugin:app|name","args":{}}\u001e' +
                '{"id":424243,"cmd":"plugin:app|name","args":{}}'}));
          }
        }
        Promise.all(calls).then(function (answers) {
          var sorted = order.every(function (at, n) { return at === n; });
          tell('turn', {answers: answers.slice(0, 3), last: answers[597], count: answers.length,
                        sorted: sorted, forged: forged});
        });
        // An event the shell sends while it handles the calls of a turn keeps its place among
        // the replies as it did when every call went alone: after the reply to the call before
        // it has come, before the reply to the call that sent it. (Which of the first two the
        // page hears first was never fixed: a reply settles a step after it arrives, an event is
        // heard at once.)
        var heard = [];
        shell.listen('corvel-turn', function (e) { heard.push('event ' + e.payload); })
          .then(function () { heard.push('listening'); });
        shell.invoke('plugin:event|emit', {event: 'corvel-turn', payload: 1})
          .then(function () { heard.push('emitted'); tell('heard', heard); });
        """
        self.fixture.page("/", bridge_page(script))
        self.start()
        got = json.loads(self.fixture.wait_report("turn", 30) or "null")
        self.assertEqual(got, {
            "answers": [{"ok": True, "value": "b0"}, not_allowed("plugin:window|set_title"),
                        {"ok": False, "error": "invalid argument paths of command join: expected "
                                               "an array of strings"}],
            "last": {"ok": True, "value": "b597"}, "count": 600, "sorted": True, "forged": []})
        heard = json.loads(self.fixture.wait_report("heard", 30) or "null")
        self.assertEqual(sorted(heard), ["emitted", "event 1", "listening"])
        self.assertEqual(heard[-1], "emitted")

    def test_a_call_without_the_runs_key_gets_no_reply(self):
        program_holder = []

        def page(request):
            key = program_holder[0].bridge_key()
            script = """
            tell('page-webkit', typeof window.webkit);
            raw('right-key', 'plugin:app|name', %s, 3000);
            raw('wrong-key', 'plugin:app|name', %s, 3000);
            raw('no-key', 'plugin:app|name', undefined, 3000);
            // Calls that are not of the bridge's form go nowhere and break nothing.
            window.dispatchEvent(new CustomEvent('__corvelShell:call', {detail: 'not json'}));
            window.dispatchEvent(new CustomEvent('__corvelShell:call', {detail: {id: 1}}));
            window.dispatchEvent(new CustomEvent('__corvelShell:call',
                {detail: JSON.stringify({id: 2, cmd: 'plugin:app|name', args: 'x'})}));
            call('after', 'plugin:app|version');
            """ % (json.dumps(key), json.dumps("A" * len(key)))
            return 200, {}, bridge_page(script)

        self.fixture.handler("/", page)
        program_holder.append(self.start())
        got = self.reports("page-webkit", "right-key", "wrong-key", "no-key", "after")
        self.assertEqual(got, {"page-webkit": "undefined",
                               "right-key": {"ok": True, "value": "Corvel"},
                               "wrong-key": {"pending": True},
                               "no-key": {"pending": True},
                               "after": {"ok": True, "value": "0.1.0"}})

    def test_the_key_stays_out_of_the_page_and_the_logs(self):
        script = """
        var seen = [document.documentElement.outerHTML, document.cookie,
                    JSON.stringify(Object.assign({}, localStorage))];
        Object.getOwnPropertyNames(window).forEach(function (name) {
          try { var value = window[name]; if (typeof value === 'string') seen.push(value); }
          catch (e) {}
        });
        seen.push(Object.keys(window.__corvelShell).join(','));
        // A refusal and a failure carry no key either.
        function keep(error) { seen.push(error); }
        Promise.all([
          window.__corvelShell.invoke('plugin:window|set_title').catch(keep),
          window.__corvelShell.invoke('plugin:path|join', {}).catch(keep),
        ]).then(function () { tell('seen', seen); });
        """
        self.fixture.page("/", bridge_page(script))
        program = self.start()
        seen = self.reports("seen")["seen"]
        key = program.bridge_key()
        self.assertEqual(len(key), 20)
        self.assertIn("invoke,listen", seen)
        self.assertFalse([text for text in seen if key in text])
        # Nothing the program writes names it.
        self.assertNotIn(key, program.stdout())
        self.assertNotIn(key, program.stderr())

    def test_frames_have_no_bridge_and_a_foreign_one_cannot_reach_the_pages(self):
        self.fixture.page("/", bridge_page("", body=(
            "<iframe src='%s/frame?role=foreign'></iframe>"
            "<iframe src='/frame?role=same'></iframe>" % SITE)))
        frame = """
        var role = new URLSearchParams(location.search).get('role');
        tell(role + ':own', typeof window.__corvelShell + ' ' + typeof window.webkit);
        var through;
        try { through = parent.__corvelShell.invoke('plugin:app|name'); }
        catch (e) { through = Promise.reject(e.name); }
        settle(role + ':parent', through, 3000);
        """
        for site in ("app", "site"):
            self.fixture.page("/frame", bridge_page(frame), site=site)
        self.start()
        got = self.reports("foreign:own", "same:own", "foreign:parent", "same:parent")
        self.assertEqual(got, {"foreign:own": "undefined undefined",
                               "same:own": "undefined undefined",
                               "foreign:parent": {"ok": False, "error": "SecurityError"},
                               "same:parent": {"ok": True, "value": "Corvel"}})

    def test_events_reach_the_listeners_of_the_document_that_listens(self):
        first = """
        var heard = [];
        window.__corvelShell.listen('corvel-test', function (e) { heard.push(e.payload); })
          .then(function (unlisten) {
            return window.__corvelShell.invoke('plugin:event|emit',
                                               {event: 'corvel-test', payload: {n: 1}})
              .then(function () {
                return window.__corvelShell.invoke('plugin:event|emit_to',
                    {target: 'main', event: 'corvel-test', payload: 'to main'});
              })
              .then(function () { return unlisten(); })
              .then(function () {
                return window.__corvelShell.invoke('plugin:event|emit',
                                                   {event: 'corvel-test', payload: 'late'});
              });
          })
          .then(function () {
            // Another listener of this document is left behind when the document goes.
            return window.__corvelShell.listen('corvel-left', function () {});
          })
          .then(function () {
            // Events arrive in the order they were sent: once the marker sent after the late
            // event is here, the late one would have been heard.
            return window.__corvelShell.listen('corvel-marker', function () {
              tell('first', heard).then(function () { go('/second'); });
            });
          })
          .then(function () {
            return window.__corvelShell.invoke('plugin:event|emit', {event: 'corvel-marker'});
          });
        call('bad-name', 'plugin:event|listen', {event: 'no spaces', handler: 1});
        """
        second = """
        var heard = [];
        function hear(e) { heard.push(e.event); }
        window.__corvelShell.listen('corvel-other', hear)
          .then(function () { return window.__corvelShell.listen('corvel-more', hear); })
          .then(function () {
            return window.__corvelShell.invoke('plugin:event|emit', {event: 'corvel-left'});
          })
          .then(function () {
            return window.__corvelShell.invoke('plugin:event|emit', {event: 'corvel-other'});
          })
          .then(function () { return window.__corvelShell.listen('corvel-marker', function () {
            tell('second', heard);
          }); })
          .then(function () {
            return window.__corvelShell.invoke('plugin:event|emit', {event: 'corvel-marker'});
          });
        """
        self.fixture.page("/", bridge_page(first))
        self.fixture.page("/second", bridge_page(second))
        self.start()
        got = self.reports("first", "bad-name", "second")
        self.assertEqual(got["first"], [{"n": 1}, "to main"])
        self.assertEqual(got["bad-name"], {
            "ok": False, "error": "Event name must include only alphanumeric characters, "
                                  "`-`, `/`, `:` and `_`."})
        # The first document's listener left behind hears nothing, though its handler's number
        # is that of a listener of the second document.
        self.assertEqual(got["second"], ["corvel-other"])


class WindowBridgeTest(EngineTest):
    """Reads and the maximise toggle need a window manager to mean anything."""

    window_manager = True

    reports = BridgeTest.reports

    def test_window_and_webview_reads_and_the_maximize_toggle(self):
        reads = ["title", "inner_size", "scale_factor", "is_maximized", "is_resizable",
                 "is_closable", "is_decorated", "theme", "get_all_windows", "available_monitors",
                 "primary_monitor", "current_monitor"]
        script = """
        function read(prefix) {
          return Promise.all(%s.map(function (command) {
            return call(prefix + command, 'plugin:window|' + command);
          }));
        }
        Promise.all([read('before:'), call('webviews', 'plugin:webview|get_all_webviews'),
                     call('webview_size', 'plugin:webview|webview_size'),
                     call('devtools', 'plugin:webview|internal_toggle_devtools')])
          .then(function () { return call('toggle', 'plugin:window|internal_toggle_maximize'); })
          .then(function poll() {
            return window.__corvelShell.invoke('plugin:window|is_maximized').then(function (m) {
              if (!m) return new Promise(function (r) { setTimeout(r, 100); }).then(poll);
            });
          })
          .then(function () { return read('after:'); });
        """ % json.dumps(reads)
        self.fixture.page("/", bridge_page(script))
        program = self.start()
        before = {name.split(":")[1]: value["value"] for name, value in
                  self.reports(*("before:" + r for r in reads)).items()}
        monitor = {"name": before["primary_monitor"]["name"], "position": {"x": 0, "y": 0},
                   "size": {"width": 1920, "height": 1080}, "scaleFactor": 1}
        self.assertEqual(before["title"], "Corvel")
        self.assertEqual(before["inner_size"], {"width": 1280, "height": 820})
        self.assertEqual([before[r] for r in ("scale_factor", "is_maximized", "is_resizable",
                                              "is_closable", "is_decorated")],
                         [1, False, True, True, True])
        self.assertIn(before["theme"], ("light", "dark"))
        self.assertEqual(before["get_all_windows"], ["main"])
        for found in (before["primary_monitor"], before["current_monitor"],
                      *before["available_monitors"]):
            self.assertEqual({k: found[k] for k in monitor}, monitor)
        got = self.reports("webviews", "webview_size", "devtools", "toggle")
        self.assertEqual(got["webviews"]["value"], [{"label": "main", "windowLabel": "main"}])
        size = got["webview_size"]["value"]
        self.assertEqual(size["width"], 1280)
        self.assertTrue(0 < size["height"] <= 820, size)
        self.assertEqual(got["devtools"],
                         {"ok": False, "error": "developer tools are off in this webview"})
        self.assertEqual(got["toggle"], {"ok": True, "value": None})
        after = self.reports("after:is_maximized", "after:inner_size")
        self.assertEqual(after["after:is_maximized"]["value"], True)
        self.assertGreater(after["after:inner_size"]["value"]["width"], 1280)
        self.assertEqual(after["after:inner_size"]["value"],
                         dict(zip(("width", "height"), program.geometry()[2:])))

    def test_a_call_made_while_leaving_is_judged_as_the_leaving_document(self):
        # Each document asks to toggle the maximised state as it leaves: the application's page
        # for the public site, the public site's page for the application. Only the first may.
        leaving = """
        window.addEventListener('pagehide', function () {
          window.__corvelShell.invoke('plugin:window|internal_toggle_maximize');
        });
        """
        self.fixture.page("/", bridge_page(leaving + "go(%s);" % json.dumps(SITE + "/leaving")))
        self.fixture.page("/leaving", bridge_page(leaving + """
        call('staying', 'plugin:window|internal_toggle_maximize')
          .then(function () { go(%s); });
        """ % json.dumps(APP + "/arrived")), site="site")
        # Both pages' toggles are asked for before this page exists, in order: once the window
        # manager has carried out the first, a second one let through would follow it at once.
        self.fixture.page("/arrived", bridge_page("""
        (function poll(tries) {
          window.__corvelShell.invoke('plugin:window|is_maximized').then(function (maximized) {
            if (maximized || tries === 0) call('maximized', 'plugin:window|is_maximized');
            else setTimeout(function () { poll(tries - 1); }, 100);
          });
        })(200);
        """))
        self.start()
        got = self.reports("staying", "maximized")
        self.assertEqual(got, {"staying": not_allowed("plugin:window|internal_toggle_maximize"),
                               "maximized": {"ok": True, "value": True}})


if __name__ == "__main__":
    unittest.main()
