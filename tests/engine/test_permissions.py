"""Permission requests in the real engine: a site's request shows a bar naming the site and what it
asks (read through the accessibility tree and answered with real clicks); Allow and Block are kept
in the profile and answer the site's requests after a restart, closing the bar denies this time
only, and another site is asked on its own. A blocked site's request, denied, says so in a bar whose
Allow changes the kept answer."""

import json
import os
import unittest

from harness import APP, IDENTIFIER, SITE, EngineTest, find_nodes, on_screen
from server import page_with

# Takes its next step from the test: ask for a permission and report the answer, or go elsewhere.
PAGE = r"""
function ask(kind) {
  if (kind === 'notifications') return Notification.requestPermission();
  if (kind === 'geolocation-state') {
    return navigator.permissions.query({name: 'geolocation'})
      .then(function (status) { return status.state; });
  }
  return new Promise(function (resolve) {
    navigator.geolocation.getCurrentPosition(function () { resolve('granted'); },
      function (error) { resolve(error.code === error.PERMISSION_DENIED ? 'denied' : 'granted'); },
      {timeout: 2000});
  });
}
function next() {
  fetch('/__next').then(function (answer) { return answer.json(); }).then(function (step) {
    if (step.go) { location.href = step.go; return; }
    if (!step.ask) { setTimeout(next, 100); return; }
    // Asked from the user's click, as WebKit wants for notifications.
    document.addEventListener('click', function asked() {
      document.removeEventListener('click', asked);
      var before = step.ask === 'notifications' ? Notification.permission : null;
      ask(step.ask).then(function (result) {
        return report('answer', {origin: location.origin, kind: step.ask, before: before,
                                 result: result});
      }).then(next);
    });
    report('ready', step.ask);
  });
}
next();
"""

APP_ORIGIN, SITE_ORIGIN = APP, SITE
WHAT = {"notifications": "show notifications", "geolocation": "know your location"}

# One row per request: the site that asks, what, what the user does with the bar (None: no bar
# may show; "blocked X": X in the bar saying the site is not allowed), what the page hears, and
# Notification.permission before it asked.
FIRST_RUN = [
    (APP_ORIGIN, "notifications", "Block", "denied", "default"),
    (APP_ORIGIN, "geolocation", "Allow", "granted", None),
    (SITE_ORIGIN, "notifications", "close", "denied", "default"),
]
# WebKit shows a site it was told is blocked as "default" (and "prompt" to permissions.query()),
# not "denied", to pages: only its requests tell.
SECOND_RUN = [
    (APP_ORIGIN, "notifications", None, "denied", "default"),
    (APP_ORIGIN, "geolocation", None, "granted", None),
    (APP_ORIGIN, "geolocation-state", None, "granted", None),
    (SITE_ORIGIN, "notifications", "Allow", "granted", "default"),
]
# The answers kept above, changed by the user: a blocked site's next request is denied and the bar
# says so, once per document; its Allow keeps Allow, which answers the site's next request.
CHANGED_RUN = [
    (APP_ORIGIN, "notifications", "blocked Allow", "denied", "default"),
    # The page saw the denial of its last request; WebKit asks again all the same.
    (APP_ORIGIN, "notifications", None, "granted", "denied"),
    (SITE_ORIGIN, "geolocation", "blocked close", "denied", None),
    (SITE_ORIGIN, "geolocation", None, "denied", None),
    # Kept allowed before the start: WebKit was told so.
    (SITE_ORIGIN, "notifications", None, "granted", "granted"),
]


class PermissionTest(EngineTest):

    def setUp(self):
        super().setUp()
        self.steps = {"app": [], "site": []}
        for site in self.steps:
            self.fixture.handler("/__next", lambda request, site=site: (
                200, {"Content-Type": "application/json"},
                json.dumps(self.steps[site].pop(0) if self.steps[site] else {})), site=site)
            self.fixture.page("/", page_with(PAGE), site=site)

    def bar(self, program, text, buttons=3):
        """The buttons of the bar whose label is `text`, once it is on screen."""
        def find():
            tree = self.bus.tree(program.process.pid)
            for bar in find_nodes(tree):
                labels = [node["name"] for node in find_nodes(bar, "label")]
                found = find_nodes(bar, "push button")
                if labels == [text] and len(found) == buttons and all(map(on_screen, found)):
                    return found
            return None
        return self.wait_until(find, timeout=60, message="no bar saying %r" % text)

    def click(self, node):
        x, y, width, height = node["extents"]
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def run_requests(self, rows):
        program = self.start(extra_env=self.bus.program_env())
        after, at = 0, APP_ORIGIN
        for origin, kind, action, result, before in rows:
            site = "app" if origin == APP_ORIGIN else "site"
            if origin != at:
                # The web application's page goes to the other site, in the same window.
                self.steps["app"].append({"go": SITE_ORIGIN + "/"})
                at = origin
            self.steps[site].append({"ask": kind})
            self.assertEqual(self.fixture.wait_report("ready", timeout=30, after=after), kind)
            x, y, width, height = program.geometry()
            self.display.xdotool("mousemove", str(x + width // 2), str(y + height - 100),
                                 "click", "1")
            blocked = action is not None and action.startswith("blocked ")
            text = "%s %s %s." % (origin, "is not allowed to" if blocked else "wants to",
                                  WHAT[kind.split("-")[0]])
            if action is not None:
                buttons = self.bar(program, text, 2 if blocked else 3)
                by_name = {node["name"]: node for node in buttons}
                self.assertEqual(set(by_name), {"Allow", "Close"} if blocked
                                 else {"Allow", "Block", "Close"})
                self.click(by_name[action.split()[-1].capitalize()])
            answer = self.fixture.wait_report("answer", timeout=30, after=after)
            self.assertIsNotNone(answer, "no answer to %s of %s" % (kind, origin))
            after = len(self.fixture.reports)
            self.assertEqual(json.loads(answer), {"origin": origin, "kind": kind,
                                                  "result": result, "before": before})
            # No other question is left open in the window, nor a bar the user answered.
            if action is not None:
                self.wait_until(lambda: not [
                    node for node in find_nodes(self.bus.tree(program.process.pid), "label")
                    if node["name"] == text and on_screen(node)], message="%r stays" % text)
            tree = self.bus.tree(program.process.pid)
            self.assertFalse([node for node in find_nodes(tree, "label")
                              if node["name"].endswith("wants to %s." % WHAT.get(kind, ""))
                              and on_screen(node)], kind)
        program.stop()
        return program

    def test_answers_are_asked_once_kept_per_site_and_kind_and_hold_after_a_restart(self):
        program = self.run_requests(FIRST_RUN)
        with open(os.path.join(program.profile, "permissions.json")) as kept:
            self.assertEqual(json.load(kept), {APP_ORIGIN: {"notifications": "block",
                                                            "geolocation": "allow"}})
        self.fixture.reports.clear()
        self.run_requests(SECOND_RUN)
        with open(os.path.join(program.profile, "permissions.json")) as kept:
            self.assertEqual(json.load(kept), {APP_ORIGIN: {"notifications": "block",
                                                            "geolocation": "allow"},
                                               SITE_ORIGIN: {"notifications": "allow"}})

    def test_a_blocked_sites_request_offers_to_allow_it(self):
        profile = os.path.join(self.home, "data", IDENTIFIER)
        os.makedirs(profile)
        with open(os.path.join(profile, "permissions.json"), "w") as kept:
            json.dump({APP_ORIGIN: {"notifications": "block", "geolocation": "allow"},
                       SITE_ORIGIN: {"notifications": "allow", "geolocation": "block"}}, kept)
        program = self.run_requests(CHANGED_RUN)
        with open(os.path.join(program.profile, "permissions.json")) as kept:
            self.assertEqual(json.load(kept), {APP_ORIGIN: {"notifications": "allow",
                                                            "geolocation": "allow"},
                                               SITE_ORIGIN: {"notifications": "allow",
                                                             "geolocation": "block"}})


if __name__ == "__main__":
    unittest.main()
