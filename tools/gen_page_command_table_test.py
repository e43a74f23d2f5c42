#!/usr/bin/env python3
"""Tests of the page command table generator and of the checked-in manifests.

Run by CTest:
    gen_page_command_table_test.py --generator G --manifests DIR --capability FILE
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run_generator(manifests, capability, output):
    return subprocess.run(
        [sys.executable, ARGS.generator, "--manifests", manifests, "--capability", capability,
         "--output", output],
        capture_output=True,
        text=True,
        check=False,
    )


class TempInputs:
    """A writable copy of the manifests and the capability."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="page-commands-")
        self.manifests = os.path.join(self.root, "permissions")
        shutil.copytree(ARGS.manifests, self.manifests)
        self.capability = os.path.join(self.root, "capability.json")
        shutil.copyfile(ARGS.capability, self.capability)
        self.output = os.path.join(self.root, "out", "table.cpp")
        os.makedirs(os.path.dirname(self.output))

    def manifest_path(self, group):
        return os.path.join(self.manifests, f"{group}.json")

    def edit(self, path, change):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        change(data)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def run(self):
        return run_generator(self.manifests, self.capability, self.output)

    def cleanup(self):
        shutil.rmtree(self.root)


def load_manifests():
    manifests = {}
    for name in sorted(os.listdir(ARGS.manifests)):
        with open(os.path.join(ARGS.manifests, name), encoding="utf-8") as f:
            data = json.load(f)
        manifests[data["name"]] = data
    return manifests


class CheckedInManifests(unittest.TestCase):
    def test_every_command_has_its_allow_and_deny_pair_and_nothing_else(self):
        commands = 0
        for name, manifest in load_manifests().items():
            if name == "core":
                self.assertEqual(manifest["permissions"], [])
                continue
            per_command = {}
            for p in manifest["permissions"]:
                for command in p["allow"] + p["deny"]:
                    per_command.setdefault(command, []).append(p)
            commands += len(per_command)
            expected = []
            for command in per_command:
                text = command.replace("_", "-")
                expected.append((f"allow-{text}", [command], []))
                expected.append((f"deny-{text}", [], [command]))
            got = [(p["name"], p["allow"], p["deny"]) for p in manifest["permissions"]]
            self.assertCountEqual(got, expected, name)
            for p in manifest["permissions"]:
                self.assertEqual(set(p), {"name", "description", "allow", "deny"}, p["name"])
        self.assertEqual(commands, 163)

    def test_default_sets(self):
        manifests = load_manifests()
        groups = ["app", "event", "image", "menu", "path", "resources", "tray", "webview",
                  "window"]
        self.assertEqual(sorted(manifests), sorted(["core"] + [f"core:{g}" for g in groups]))
        granted = 0
        for group in groups:
            (default,) = manifests[f"core:{group}"]["sets"]
            self.assertEqual(default["name"], "default")
            self.assertEqual(default["description"], "")
            self.assertTrue(all(m.startswith("allow-") for m in default["members"]), group)
            granted += len(default["members"])
        self.assertEqual(granted, 92)
        (core_default,) = manifests["core"]["sets"]
        self.assertEqual(core_default["name"], "default")
        self.assertEqual(core_default["members"], [
            "core:path:default", "core:event:default", "core:window:default",
            "core:webview:default", "core:app:default", "core:image:default",
            "core:resources:default", "core:menu:default", "core:tray:default"])

    def test_capability(self):
        with open(ARGS.capability, encoding="utf-8") as f:
            capability = json.load(f)
        self.assertIs(capability["local"], True)
        self.assertEqual(capability.get("remote", []), [])
        self.assertEqual(capability["windows"], ["main"])
        self.assertEqual(capability.get("webviews", []), [])
        self.assertEqual(capability["permissions"], ["core:default"])


class Generator(unittest.TestCase):
    def setUp(self):
        self.inputs = TempInputs()

    def tearDown(self):
        self.inputs.cleanup()

    def test_output_is_deterministic(self):
        first = self.inputs.run()
        self.assertEqual(first.returncode, 0, first.stderr)
        with open(self.inputs.output, encoding="utf-8") as f:
            text = f.read()
        # Another copy of the inputs elsewhere gives the same code (the comment names the paths).
        other = TempInputs()
        try:
            result = run_generator(other.manifests, other.capability, other.output)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(other.output, encoding="utf-8") as f:
                other_text = f.read()
        finally:
            other.cleanup()
        strip = lambda t: [l for l in t.splitlines() if not l.startswith("//")]
        self.assertEqual(strip(text), strip(other_text))
        self.assertEqual(text.count('{"plugin:'), 92)
        self.assertIn('{"plugin:app|supports_multiple_windows"', text)
        self.assertNotIn("plugin:window|set_title", text)

    def test_broken_inputs_fail_with_a_message_naming_the_problem(self):
        def set_member(group, member):
            return lambda data: data["sets"][0]["members"].append(member)

        cases = [
            ("a set names a missing permission",
             "app", set_member("app", "allow-no-such-command"),
             ["permission 'core:app:allow-no-such-command'", "set 'core:app:default'",
              "app.json", "does not exist"]),
            ("the core set names a missing set",
             "core", set_member("core", "core:clipboard:default"),
             ["permission 'core:clipboard:default'", "set 'core:default'",
              "no manifest 'core:clipboard'"]),
            ("an unused set names a missing permission",
             "window", lambda d: d["sets"].append(
                 {"name": "extra", "description": "", "members": ["allow-nothing"]}),
             ["permission 'core:window:allow-nothing'", "set 'core:window:extra'"]),
            ("the capability names a missing permission",
             None, lambda d: d["permissions"].append("core:app:allow-nope"),
             ["permission 'core:app:allow-nope'", "capability 'hosted-app'", "capability.json"]),
            ("the capability names an unqualified permission",
             None, lambda d: d["permissions"].append("allow-version"),
             ["'allow-version'", "must be qualified"]),
            ("sets form a cycle",
             "core", set_member("core", "core:default"),
             ["cycle", "core:default -> core:default"]),
            ("a permission is defined twice",
             "event", lambda d: d["permissions"].append(d["permissions"][0]),
             ["'core:event:allow-emit' is defined twice"]),
            ("a permission carries an unknown field",
             "image", lambda d: d["permissions"][0].update(scope={"allow": []}),
             ["image.json", "unknown field 'scope'"]),
            ("the capability carries an unknown field",
             None, lambda d: d.update(platforms=["windows"]),
             ["capability.json", "unknown field 'platforms'"]),
        ]
        for what, group, change, fragments in cases:
            with self.subTest(what):
                inputs = TempInputs()
                try:
                    path = (inputs.capability if group is None else inputs.manifest_path(group))
                    inputs.edit(path, change)
                    result = inputs.run()
                    self.assertNotEqual(result.returncode, 0)
                    self.assertTrue(result.stderr.startswith("gen_page_command_table: error: "),
                                    result.stderr)
                    self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                    for fragment in fragments:
                        self.assertIn(fragment, result.stderr)
                    self.assertFalse(os.path.exists(inputs.output))
                finally:
                    inputs.cleanup()

    def test_a_failed_run_leaves_an_earlier_output_alone(self):
        self.assertEqual(self.inputs.run().returncode, 0)
        with open(self.inputs.output, encoding="utf-8") as f:
            before = f.read()
        self.inputs.edit(self.inputs.manifest_path("app"),
                         lambda d: d["sets"][0]["members"].append("allow-missing"))
        self.assertNotEqual(self.inputs.run().returncode, 0)
        with open(self.inputs.output, encoding="utf-8") as f:
            self.assertEqual(f.read(), before)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--manifests", required=True)
    parser.add_argument("--capability", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
