#!/usr/bin/env python3
"""Builds the constant page command table from the permission manifests and the capability.

Each manifest (one JSON file) names itself ("core:app", ..., or "core") and lists permissions and
permission sets:

    {"name": "core:app",
     "permissions": [{"name": "allow-version", "description": "...",
                      "allow": ["version"], "deny": []}, ...],
     "sets": [{"name": "default", "description": "", "members": ["allow-version", ...]}]}

A manifest named "core:<group>" holds the commands of that group; their full names are
"plugin:<group>|<command>". A set member is either a name of the same manifest or a qualified name
"<manifest>:<name>". The capability grants permissions (and sets, resolved recursively) to local
content and/or remote URL patterns, in windows and webviews named by label patterns:

    {"identifier": "...", "description": "...", "local": true, "remote": [],
     "windows": ["main"], "webviews": [], "permissions": ["core:default"]}

The output is a C++ source defining corvel::page_command_table(). Keys come in table order:
groups in name order, and inside a group the order in which its manifest first names each command.
Any inconsistency (a missing permission or set, a cycle, a duplicate, an unknown field) stops the
build with a message saying what is wrong and where.
"""

import argparse
import json
import os
import re
import sys

COMMAND_RE = re.compile(r"^[a-z0-9_]+$")
NAME_RE = re.compile(r"^[a-z0-9][a-z0-9-]*$")
MANIFEST_RE = re.compile(r"^[a-z0-9_-]+(:[a-z0-9_-]+)?$")
GROUP_PREFIX = "core:"


class GeneratorError(Exception):
    pass


def fail(message):
    raise GeneratorError(message)


# ---------------------------------------------------------------------------------------------
# Reading and checking the inputs


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=reject_duplicate_keys(path))
    except OSError as e:
        fail(f"{path}: cannot read: {e.strerror}")
    except json.JSONDecodeError as e:
        fail(f"{path}:{e.lineno}:{e.colno}: invalid JSON: {e.msg}")


def reject_duplicate_keys(path):
    def hook(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen:
                fail(f"{path}: duplicate field '{key}'")
            seen[key] = value
        return seen

    return hook


def check_fields(obj, where, required, optional=()):
    if not isinstance(obj, dict):
        fail(f"{where}: expected an object")
    for key in obj:
        if key not in required and key not in optional:
            fail(f"{where}: unknown field '{key}'")
    for key in required:
        if key not in obj:
            fail(f"{where}: missing field '{key}'")


def string_list(value, where, pattern=None):
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        fail(f"{where}: expected a list of strings")
    for v in value:
        if pattern is not None and not pattern.match(v):
            fail(f"{where}: malformed name '{v}'")
    return value


class Manifest:
    def __init__(self, path, data):
        self.path = path
        check_fields(data, path, ("name", "permissions", "sets"))
        name = data["name"]
        if not isinstance(name, str) or not MANIFEST_RE.match(name):
            fail(f"{path}: malformed manifest name {json.dumps(name)}")
        self.name = name
        self.group = name[len(GROUP_PREFIX):] if name.startswith(GROUP_PREFIX) else None
        self.permissions = {}  # name -> (allow, deny)
        self.sets = {}  # name -> members
        self.command_order = []

        if not isinstance(data["permissions"], list):
            fail(f"{path}: 'permissions' must be a list")
        for i, p in enumerate(data["permissions"]):
            where = f"{path}: permissions[{i}]"
            check_fields(p, where, ("name", "description"), ("allow", "deny"))
            pname = self._own_name(p["name"], where)
            where = f"{path}: permission '{pname}'"
            if not isinstance(p["description"], str):
                fail(f"{where}: 'description' must be a string")
            allow = string_list(p.get("allow", []), f"{where}: allow", COMMAND_RE)
            deny = string_list(p.get("deny", []), f"{where}: deny", COMMAND_RE)
            if (allow or deny) and self.group is None:
                fail(f"{where}: only a '{GROUP_PREFIX}<group>' manifest can name commands")
            for command in allow + deny:
                if command not in self.command_order:
                    self.command_order.append(command)
            self.permissions[pname] = (allow, deny)

        if not isinstance(data["sets"], list):
            fail(f"{path}: 'sets' must be a list")
        for i, s in enumerate(data["sets"]):
            where = f"{path}: sets[{i}]"
            check_fields(s, where, ("name", "description", "members"))
            sname = self._own_name(s["name"], where)
            if not isinstance(s["description"], str):
                fail(f"{path}: set '{sname}': 'description' must be a string")
            self.sets[sname] = string_list(s["members"], f"{path}: set '{sname}': members")

    def _own_name(self, name, where):
        if not isinstance(name, str) or not NAME_RE.match(name):
            fail(f"{where}: malformed name {json.dumps(name)}")
        if name in self.permissions or name in self.sets:
            fail(f"{where}: '{self.name}:{name}' is defined twice")
        return name


def load_manifests(directory):
    try:
        files = sorted(f for f in os.listdir(directory) if f.endswith(".json"))
    except OSError as e:
        fail(f"{directory}: cannot list manifests: {e.strerror}")
    if not files:
        fail(f"{directory}: no manifests found")
    manifests = {}
    for f in files:
        path = os.path.join(directory, f)
        m = Manifest(path, load_json(path))
        if m.name in manifests:
            fail(f"{path}: manifest '{m.name}' is also defined in {manifests[m.name].path}")
        manifests[m.name] = m
    return manifests


class Capability:
    def __init__(self, path, data):
        self.path = path
        check_fields(
            data,
            path,
            ("identifier", "description", "windows", "permissions"),
            ("local", "remote", "webviews"),
        )
        if not isinstance(data["identifier"], str) or not data["identifier"]:
            fail(f"{path}: 'identifier' must be a non-empty string")
        if not isinstance(data["description"], str):
            fail(f"{path}: 'description' must be a string")
        self.identifier = data["identifier"]
        self.local = data.get("local", True)
        if not isinstance(self.local, bool):
            fail(f"{path}: 'local' must be true or false")
        self.remote = string_list(data.get("remote", []), f"{path}: remote")
        self.windows = string_list(data["windows"], f"{path}: windows")
        self.webviews = string_list(data.get("webviews", []), f"{path}: webviews")
        self.permissions = string_list(data["permissions"], f"{path}: permissions")
        if not self.local and not self.remote:
            fail(f"{path}: the capability grants to no content (not local and no remote URLs)")
        if not self.windows and not self.webviews:
            fail(f"{path}: the capability names no window or webview")
        if not self.permissions:
            fail(f"{path}: the capability grants no permission")


# ---------------------------------------------------------------------------------------------
# Resolving permission names


def split_reference(reference, own_manifest):
    """'core:app:default' -> ('core:app', 'default'); a bare name stays in its own manifest."""
    if ":" not in reference:
        return own_manifest, reference
    manifest, _, name = reference.rpartition(":")
    return manifest, name


def resolve(references, manifests, own_manifest, referrer, stack, out):
    """Appends (manifest, permission) pairs reached from `references` to `out`, in order."""
    for reference in references:
        manifest_name, name = split_reference(reference, own_manifest)
        if manifest_name is None:
            fail(f"permission '{reference}' referenced by {referrer} must be qualified "
                 "as '<manifest>:<name>'")
        qualified = f"{manifest_name}:{name}"
        manifest = manifests.get(manifest_name)
        if manifest is None:
            fail(f"permission '{qualified}' referenced by {referrer} does not exist: "
                 f"there is no manifest '{manifest_name}'")
        if name in manifest.permissions:
            if (manifest, name) not in out:
                out.append((manifest, name))
        elif name in manifest.sets:
            if qualified in stack:
                cycle = " -> ".join(stack[stack.index(qualified):] + [qualified])
                fail(f"permission sets form a cycle: {cycle}")
            resolve(
                manifest.sets[name],
                manifests,
                manifest.name,
                f"set '{qualified}' ({manifest.path})",
                stack + [qualified],
                out,
            )
        else:
            fail(f"permission '{qualified}' referenced by {referrer} does not exist "
                 f"in manifest '{manifest_name}' ({manifest.path})")


def check_all_sets(manifests):
    """Every set must resolve, even one that no capability uses."""
    for manifest in manifests.values():
        for name in manifest.sets:
            resolve([name], manifests, manifest.name, f"manifest '{manifest.name}'", [], [])


def build_table(manifests, capability):
    check_all_sets(manifests)
    granted = []
    resolve(
        capability.permissions,
        manifests,
        None,
        f"capability '{capability.identifier}' ({capability.path})",
        [],
        granted,
    )

    entries = []
    if capability.local:
        entries.append(("local", ""))
    entries.extend(("remote", url) for url in capability.remote)
    entry = [(context, url, tuple(capability.windows), tuple(capability.webviews))
             for context, url in entries]

    order = {}
    for group_rank, manifest in enumerate(sorted(
            (m for m in manifests.values() if m.group is not None), key=lambda m: m.group)):
        for command_rank, command in enumerate(manifest.command_order):
            order[f"plugin:{manifest.group}|{command}"] = (group_rank, command_rank)

    allowed, denied = {}, {}
    for manifest, name in granted:
        allow, deny = manifest.permissions[name]
        for command in allow:
            allowed.setdefault(f"plugin:{manifest.group}|{command}", entry)
        for command in deny:
            denied.setdefault(f"plugin:{manifest.group}|{command}", entry)

    def ordered(keys):
        return [(k, keys[k]) for k in sorted(keys, key=lambda k: order[k])]

    return ordered(allowed), ordered(denied)


# ---------------------------------------------------------------------------------------------
# Perfect-hash index (the lookup is shell::CommandKeys::find)


def name_hash(name):
    h = 0x811C9DC5
    for byte in name.encode("utf-8"):
        h ^= byte
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h


def command_name_hash(seed, name):
    h = name_hash(name) ^ ((seed * 0x9E3779B9) & 0xFFFFFFFF)
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h


def next_power_of_two(n):
    p = 1
    while p < n:
        p *= 2
    return p


def build_index(names):
    """Gives (seeds per bucket, key index + 1 per slot) so that every name finds its own slot."""
    if not names:
        return [], []
    if len(names) >= 0xFFFF:
        fail(f"too many commands ({len(names)}) for the table's index")
    # Names of one hash get the same slot under every seed: no index could tell them apart.
    by_hash = {}
    for name in names:
        other = by_hash.setdefault(name_hash(name), name)
        if other != name:
            fail(f"commands {other!r} and {name!r} share a hash; rename one")
    slot_count = next_power_of_two(2 * len(names))
    while True:
        bucket_count = max(1, slot_count // 4)
        buckets = [[] for _ in range(bucket_count)]
        for i, name in enumerate(names):
            buckets[command_name_hash(0, name) & (bucket_count - 1)].append(i)
        seeds = [0] * bucket_count
        slots = [0] * slot_count
        placed_all = True
        for b in sorted(range(bucket_count), key=lambda b: (-len(buckets[b]), b)):
            if not buckets[b]:
                continue
            for seed in range(1, 0x10000):
                places = [command_name_hash(seed, names[i]) & (slot_count - 1) for i in buckets[b]]
                if len(set(places)) == len(places) and all(slots[p] == 0 for p in places):
                    seeds[b] = seed
                    for i, p in zip(buckets[b], places):
                        slots[p] = i + 1
                    break
            else:
                placed_all = False
                break
        if placed_all:
            return seeds, slots
        slot_count *= 2


# ---------------------------------------------------------------------------------------------
# Writing the C++ source


def cpp_string(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= byte < 0x7F:
            out.append(c)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def cpp_array(type_name, name, values, per_line=16):
    if not values:
        return []
    lines = [f"constexpr {type_name} {name}[] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(values[i:i + per_line]) + ",")
    lines.append("};")
    return lines


def span(array, start, count):
    if count == 0:
        return "{}"
    return f"{{{array} + {start}, {count}}}"


def render(allowed, denied, inputs):
    lines = [
        "// Generated by tools/gen_page_command_table.py from",
        *[f"//   {p}" for p in inputs],
        "// Do not edit; change the manifests or the capability instead.",
        "",
        '#include "page_commands.hpp"',
        "",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "#include \"shell/page_command_table.hpp\"",
        "",
        "namespace corvel {",
        "namespace {",
        "",
    ]

    # Label patterns, entries and entry lists are shared between keys that have the same ones.
    patterns, pattern_at = [], {}

    def pattern_span(values):
        values = list(values)
        if not values:
            return "{}"
        for start in range(len(patterns) - len(values) + 1):
            if patterns[start:start + len(values)] == values:
                return span("kPatterns", start, len(values))
        start = len(patterns)
        patterns.extend(values)
        return span("kPatterns", start, len(values))

    entry_rows, entry_list_at = [], {}

    def entry_span(entry_list):
        key = tuple(entry_list)
        if key not in entry_list_at:
            entry_list_at[key] = len(entry_rows)
            for context, url, windows, webviews in entry_list:
                entry_rows.append(
                    f"    {{shell::CommandContext::{context}, {cpp_string(url)}, "
                    f"{pattern_span(windows)}, {pattern_span(webviews)}, std::nullopt}},")
        return span("kEntries", entry_list_at[key], len(entry_list))

    halves = []
    for label, keys in (("Allowed", allowed), ("Denied", denied)):
        rows = [f"    {{{cpp_string(name)}, {entry_span(entries)}}}," for name, entries in keys]
        seeds, slots = build_index([name for name, _ in keys])
        halves.append((label, rows, seeds, slots))

    lines += cpp_array("std::string_view", "kPatterns", [cpp_string(p) for p in patterns], 8)
    lines.append("")
    if entry_rows:
        lines += ["constexpr shell::CommandEntry kEntries[] = {", *entry_rows, "};", ""]

    members = []
    for label, rows, seeds, slots in halves:
        if not rows:
            members.append("{}")
            continue
        lines += [f"constexpr shell::CommandKey k{label}[] = {{", *rows, "};"]
        lines += cpp_array("std::uint16_t", f"k{label}Seeds", [str(s) for s in seeds])
        lines += cpp_array("std::uint16_t", f"k{label}Slots", [str(s) for s in slots])
        lines.append("")
        members.append(f"{{k{label}, k{label}Seeds, k{label}Slots}}")

    lines += [
        "constexpr shell::PageCommandTable kTable{",
        f"    .allowed = {members[0]},",
        f"    .denied = {members[1]},",
        "    .scopes = {},",
        "    .global_scope = std::nullopt,",
        "    .app_declares_command_permissions = false,",
        "};",
        "",
        "static_assert(kTable.allowed.index_is_consistent());",
        "static_assert(kTable.denied.index_is_consistent());",
        "",
        "}  // namespace",
        "",
        "const shell::PageCommandTable& page_command_table() { return kTable; }",
        "",
        "}  // namespace corvel",
        "",
    ]
    return "\n".join(lines)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifests", required=True, help="directory of permission manifests")
    parser.add_argument("--capability", required=True, help="the capability JSON file")
    parser.add_argument("--output", required=True, help="C++ source to write")
    parser.add_argument("--source-root", help="paths are shown relative to this directory")
    args = parser.parse_args(argv)

    def shown(path):
        return os.path.relpath(path, args.source_root) if args.source_root else path

    try:
        manifests = load_manifests(args.manifests)
        capability = Capability(args.capability, load_json(args.capability))
        allowed, denied = build_table(manifests, capability)
        inputs = [shown(m.path) for m in sorted(manifests.values(), key=lambda m: m.path)]
        inputs.append(shown(args.capability))
        write_if_changed(args.output, render(allowed, denied, inputs))
    except GeneratorError as e:
        print(f"gen_page_command_table: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
