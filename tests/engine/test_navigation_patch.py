"""The same-window navigation patch in the real engine, as one table of cases.

The window walks through the table by itself: the page of case n waits until the program has
evaluated the patch in it, says it is ready, does what the case does (or the test clicks for it),
and then goes on to case n + 1, either from the page the case navigated to (/nav/landed) or, when
the case must not navigate, after a while on its own page. The fixture sees every page request,
so each case is judged by what it observed in the page, by the requests made while it ran and by
the navigations the program was asked about from its page until the next case's (the test build
prints each one it is asked about).

Every case page watches the patch through the page's own means, set up before the load finishes:
the guard is a property whose reads and writes count the patch's evaluations, and
document.addEventListener is wrapped to count the click listeners added and the calls they get.
"""

import json
import unittest
from urllib.parse import parse_qs, urlsplit

from harness import APP, SITE, EngineTest, SessionBus
from server import page_with

PROBE = """
var guard, listener, nativeOpen = window.open;
var probe = {evaluations: 0, reads: 0, writes: 0, added: 0, calls: 0};
// Each evaluation reads the guard, or at least writes it.
function counted() { probe.evaluations = Math.max(probe.reads, probe.writes); }
Object.defineProperty(window, '__corvelBlankPatch', {configurable: true,
  get: function () { probe.reads++; counted(); return guard; },
  set: function (value) { probe.writes++; counted(); guard = value; }});
var addListener = document.addEventListener;
document.addEventListener = function (type, fn, capture) {
  if (type !== 'click') return addListener.apply(this, arguments);
  probe.added++;
  listener = function (e) { probe.calls++; return fn.call(this, e); };
  return addListener.call(this, type, listener, capture);
};
// Beacons still arrive when the page is navigating away.
function observe(value) {
  value['case'] = CASE;
  navigator.sendBeacon('/__report?name=observed', JSON.stringify(value));
}
function evaluated(count) {
  return new Promise(function (resolve) {
    (function poll() { if (probe.evaluations >= count) resolve(); else setTimeout(poll, 20); })();
  });
}
function next(where) {
  report('done', {'case': CASE, where: where}).then(function () { location.assign(NEXT); });
}
// For cases that must not navigate. A navigation the case started is asked for before the one to
// the next case: a script's navigation starts on a timer of no delay, set before this one (timers
// of the same delay run in the order they were set), a link's at once, and the engine asks the
// program about a page's navigations in the order they start.
function stay() { setTimeout(function () { next('stayed'); }, 0); }
function landing() { return '/nav/landed?case=' + CASE; }
// Listeners of the page itself (not on document, whose addEventListener is watched).
function watchClicks(target) {
  var seen = {};
  target.addEventListener('click', function (e) {
    seen = {target: e.target.tagName, prevented: e.defaultPrevented, ctrl: e.ctrlKey,
            shift: e.shiftKey, patchCalls: probe.calls, link: true};
  });
  window.addEventListener('click', function () { seen.window = true; observe(seen); });
}
"""

FULL_VIEW = "position:fixed;top:0;left:0;right:0;bottom:0;display:block"
BLANK_LINK = '<a id="link" target="_blank" href="/nav/landed?case={n}">a link</a>'

# Each case: name; body of its page ({n}: the case number); `parsed`, script run while the page is
# parsed; `act`, script run once the patch is in; `click`, the modifier keys of the real click the
# test makes then (absent: no click); `observed`, what the page must have observed; `requests`, the
# last path segments of the pages requested while the case ran, which are also the navigations the
# program is asked about then unless `navigations` names those (a page from the page cache is
# asked about but not requested); `site` the case page comes from
# ("app" when absent); `headers` of the case page.
CASES = [
    dict(name="window.open with an address navigates and returns null",
         act="observe({returnedNull: window.open(landing()) === null});",
         observed={"returnedNull": True}, requests=["landed"]),
    dict(name="window.open with a window name and features navigates this window",
         act="observe({returnedNull:"
             " window.open(landing(), 'corvel-side', 'width=300') === null});",
         observed={"returnedNull": True}, requests=["landed"]),
    dict(name="window.open with a relative address and _blank resolves against the page",
         act="observe({returnedNull: window.open('../landed?case=' + CASE, '_blank') === null});",
         observed={"returnedNull": True}, requests=["landed"]),
    dict(name="window.open without an address returns null and does nothing",
         act="observe({returnedNull: window.open() === null}); stay();",
         observed={"returnedNull": True}, requests=[]),
    dict(name="window.open with an empty address returns null and does nothing",
         act="observe({returnedNull: window.open('', 'corvel-side') === null}); stay();",
         observed={"returnedNull": True}, requests=[]),
    dict(name="window.open before the load has finished is not redirected",
         parsed="var early = window.open(landing()) === null;",
         act="observe({returnedNull: early, patched: guard}); stay();",
         observed={"returnedNull": True, "patched": 1}, requests=[]),
    dict(name="a click on a span inside a _blank link navigates; other listeners get it",
         body='<a id="link" target="_blank" href="/nav/landed?case={n}">'
              '<span style="' + FULL_VIEW + '">inside</span></a>',
         parsed="watchClicks(document.getElementById('link'));", click=[],
         observed={"target": "SPAN", "prevented": True, "link": True, "window": True,
                   "patchCalls": 1},
         requests=["landed"]),
    dict(name="a Ctrl-click on a _blank link navigates this window",
         body='<a id="link" target="_blank" href="/nav/landed?case={n}" style="' + FULL_VIEW
              + '">link</a>',
         parsed="watchClicks(document.getElementById('link'));", click=["ctrl"],
         observed={"target": "A", "ctrl": True, "prevented": True}, requests=["landed"]),
    dict(name="a Shift-click on a _blank link navigates this window",
         body='<a id="link" target="_blank" href="/nav/landed?case={n}" style="' + FULL_VIEW
              + '">link</a>',
         parsed="watchClicks(document.getElementById('link'));", click=["shift"],
         observed={"target": "A", "shift": True, "prevented": True}, requests=["landed"]),
    dict(name="a script's click on a _blank link navigates this window",
         body=BLANK_LINK, parsed="watchClicks(document.getElementById('link'));",
         act="document.getElementById('link').click();",
         observed={"target": "A", "prevented": True, "window": True}, requests=["landed"]),
    dict(name="a _blank link without href is left alone",
         body='<a id="link" target="_blank">no address</a>',
         parsed="watchClicks(document.getElementById('link'));",
         act="document.getElementById('link').click(); stay();",
         observed={"prevented": False, "patchCalls": 1}, requests=[]),
    dict(name="a _blank link with an empty href is left alone",
         body='<a id="link" target="_blank" href="">empty address</a>',
         parsed="watchClicks(document.getElementById('link'));",
         act="document.getElementById('link').click(); stay();",
         observed={"prevented": False, "patchCalls": 1}, requests=[]),
    dict(name="links with other targets or none are not touched",
         body="".join('<a href="/nav/landed?case={n}" %s>other</a>' % target
                      for target in ('target="_self"', 'target="_top"', 'target="_parent"',
                                     'target="corvel-side"', "")),
         act="""
           var prevented = [];
           window.addEventListener('click', function (e) {
             prevented.push(e.defaultPrevented);
             e.preventDefault();  // keep this page: only the patch's decision is looked at
           });
           Array.prototype.forEach.call(document.links, function (a) { a.click(); });
           observe({prevented: prevented, patchCalls: probe.calls}); stay();""",
         observed={"prevented": [False] * 5, "patchCalls": 5}, requests=[]),
    dict(name="after a failed load the same document is evaluated again and keeps one listener",
         body=BLANK_LINK,
         act="""
           var first = window.open;
           location.assign('/nav/nocontent?case=' + CASE);  // 204: the load fails, the page stays
           evaluated(2).then(function () {
             var seen = {evaluations: probe.evaluations, added: probe.added,
                         sameOpen: window.open === first, patched: guard};
             document.getElementById('link').click();
             seen.patchCalls = probe.calls;
             observe(seen);
           });""",
         observed={"evaluations": 2, "added": 1, "sameOpen": True, "patched": 1, "patchCalls": 1},
         requests=["nocontent", "landed"]),
    dict(name="a failed load patches the document then shown",
         act="""
           // Take the patch out again, as if this document had never been patched.
           guard = undefined;
           window.open = nativeOpen;
           document.removeEventListener('click', listener, true);
           location.assign('/nav/nocontent?case=' + CASE);
           evaluated(2).then(function () {
             var seen = {patched: guard, added: probe.added, replaced: window.open !== nativeOpen};
             seen.returnedNull = window.open(landing()) === null;
             observe(seen);
           });""",
         observed={"patched": 1, "added": 2, "replaced": True, "returnedNull": True},
         requests=["nocontent", "landed"]),
    dict(name="back to a page from the page cache keeps one listener",
         body=BLANK_LINK, headers={"Cache-Control": "no-cache"},
         parsed="""
           var again = sessionStorage.getItem('shown-' + CASE) !== null;
           sessionStorage.setItem('shown-' + CASE, '1');
           if (again) next('loaded again, not from the cache');""",
         act="""
           if (again) return;
           var first = window.open;
           window.addEventListener('pageshow', function (e) {
             if (!e.persisted) return;
             evaluated(2).then(function () {
               var seen = {evaluations: probe.evaluations, added: probe.added,
                           sameOpen: window.open === first};
               document.getElementById('link').click();
               seen.patchCalls = probe.calls;
               observe(seen);
             });
           });
           location.assign('/nav/away?case=' + CASE);  // which goes back at once""",
         observed={"evaluations": 2, "added": 1, "sameOpen": True, "patchCalls": 1},
         requests=["away", "landed"], navigations=["away", "{n}", "landed"]),
    dict(name="pages of the public web site are patched too",
         site="site",
         act="observe({returnedNull: window.open(landing()) === null});",
         observed={"returnedNull": True}, requests=["landed"]),
]

ORIGINS = {"app": APP, "site": SITE}


class NavigationPatchTest(EngineTest):

    def setUp(self):
        super().setUp()
        # A session bus of the test's own, so that nothing the engine starts on one outlives it.
        self.bus = SessionBus(self.display).__enter__()
        self.addCleanup(self.bus.__exit__, None, None, None)

    def case_url(self, n):
        if n == len(CASES):
            return APP + "/nav/end"
        return ORIGINS[CASES[n].get("site", "app")] + "/nav/case/%d" % n

    def case_page(self, n):
        case = CASES[n]
        script = ("var CASE = %d, NEXT = %s;\n" % (n, json.dumps(self.case_url(n + 1))) + PROBE
                  + case.get("parsed", "") + """
                  evaluated(1).then(function () { return report('ready', {'case': CASE}); })
                    .then(function () {""" + case.get("act", "") + "\n});")
        return page_with(script, case.get("body", "").replace("{n}", str(n)))

    def landed(self, request):
        n = int(parse_qs(urlsplit(request.path).query)["case"][0])
        script = "var CASE = %d, NEXT = %s;\n" % (n, json.dumps(self.case_url(n + 1)))
        return 200, {}, page_with(script + PROBE + "next(location.pathname);")

    def serve(self):
        self.fixture.page("/", page_with("location.replace('/nav/case/0');"))
        for n, case in enumerate(CASES):
            self.fixture.page("/nav/case/%d" % n, self.case_page(n), site=case.get("site", "app"),
                              headers=case.get("headers"))
        for site in ORIGINS:
            self.fixture.handler("/nav/landed", self.landed, site=site)
            self.fixture.page("/nav/nocontent", "", site=site, status=204)
            self.fixture.page("/nav/away", page_with(
                "addEventListener('load', function () { setTimeout(function () {"
                " history.back(); }, 0); });"), site=site)

    def report_of(self, name, n, timeout=60):
        def find():
            for report, value in self.fixture.reports:
                if report == name and json.loads(value)["case"] == n:
                    return json.loads(value)
            return None
        return self.fixture.wait_for(find, timeout)

    def loaded_again(self, start):
        first = self.fixture.requests[start]
        again = any((request.site, request.path) == (first.site, first.path)
                    for request in self.fixture.requests[start + 1:])
        return "again" if again else None

    def request_index(self, site, path, timeout=60):
        def find():
            for index, request in enumerate(self.fixture.requests):
                if (request.site, request.path) == (site, path):
                    return index + 1  # truthy even for the first request
            return None
        found = self.fixture.wait_for(find, timeout)
        return found - 1 if found else None

    def asked(self, program):
        """The navigations the program was asked about so far, in order: (window, site, path and
        fragment), the window "new" for a new one, the site None for an address of neither."""
        prefix = "shell-test: navigation "
        sites = {urlsplit(origin).netloc: site for site, origin in ORIGINS.items()}
        found = []
        for line in program.stdout().splitlines():
            if line.startswith(prefix):
                navigation = json.loads(line[len(prefix):])
                address = urlsplit(navigation["uri"])
                path = address.path + ("#" + address.fragment if address.fragment else "")
                found.append((navigation["window"], sites.get(address.netloc), path))
        return found

    def asked_while(self, program, n, after):
        """What the program was asked about after case n's page (from `after` on) until the next
        case's page, as (window, site, last path segment), and where that ended."""
        pages = [(self.site_of(self.case_url(m)), urlsplit(self.case_url(m)).path)
                 for m in (n, n + 1)]
        asked = self.asked(program)
        starts = [i for i in range(after, len(asked)) if asked[i][1:] == pages[0]]
        if not starts:
            return None, after
        ends = [i for i in range(starts[0] + 1, len(asked)) if asked[i][1:] == pages[1]]
        if not ends:
            return None, after
        return ([(window, site, path.rsplit("/", 1)[1])
                 for window, site, path in asked[starts[0] + 1:ends[0]]], ends[0])

    def site_of(self, url):
        return "site" if urlsplit(url).netloc == urlsplit(SITE).netloc else "app"

    def click(self, program, modifiers):
        x, y, width, height = program.geometry()
        command = ["mousemove", str(x + width // 2), str(y + height // 2)]
        for key in modifiers:
            command += ["keydown", key]
        command += ["click", "1"]
        for key in reversed(modifiers):
            command += ["keyup", key]
        self.display.xdotool(*command)

    def test_the_table_of_cases(self):
        self.serve()
        program = self.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        asked_from = 0
        for n, case in enumerate(CASES):
            site = case.get("site", "app")
            start = self.request_index(site, "/nav/case/%d" % n)
            if start is None or self.report_of("ready", n) is None:
                self.fail("%s: the case page was not loaded or never patched; requests: %s"
                          % (case["name"], self.fixture.requests[-5:]))
            if case.get("click") is not None:
                self.click(program, case["click"])
            done = self.fixture.wait_for(lambda: self.report_of("done", n, timeout=0)
                                         or self.loaded_again(start), timeout=60)
            if not done or done == "again":
                self.fail("%s: the case did not finish; requests: %s"
                          % (case["name"], self.fixture.requests[start:start + 8]))
            following = self.case_url(n + 1)
            # The program is asked about the next case's page before it is requested.
            end = self.request_index(self.site_of(following), urlsplit(following).path)
            asked, asked_from = self.asked_while(program, n, asked_from)
            with self.subTest(case["name"]):
                made = [(request.site, urlsplit(request.path).path.rsplit("/", 1)[1])
                        for request in self.fixture.requests[start + 1:end]]
                self.assertEqual(made, [(site, name) for name in case["requests"]])
                self.assertEqual(asked, [("this", site, name.replace("{n}", str(n)))
                                         for name in case.get("navigations", case["requests"])])
                self.assertEqual(done["where"],
                                 "/nav/landed" if "landed" in case["requests"] else "stayed")
                observed = self.report_of("observed", n, timeout=10)
                self.assertIsNotNone(observed, "nothing observed")
                for key, value in case["observed"].items():
                    self.assertEqual(observed.get(key), value, key)


if __name__ == "__main__":
    unittest.main()
