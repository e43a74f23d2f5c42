"""Every text the shell translates has a translation in every language it speaks, and each
translation keeps the placeholders ("{server}") of its text: a translation that lost one would
show the braces, or drop the server's name, on screen.

The texts are found in the shell's sources as gettext's xgettext finds them: the arguments of
tr(), ntr() (both forms) and translate(), and the texts the error page hands to its helpers.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEYWORDS = ["tr", "ntr:1,2", "translate", "explained:2", "heading"]
PLACEHOLDER = re.compile(r"\{[a-z_]+\}")


ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def unquote(line):
    quoted = line[line.index('"') + 1:line.rindex('"')]
    return re.sub(r"\\(.)", lambda match: ESCAPES.get(match.group(1), match.group(0)), quoted)


def entries(path):
    """The catalogue's entries as {msgid: {"plural": ..., "strings": [...], "fuzzy": bool}}."""
    found, current, field = {}, None, None
    with open(path, encoding="utf-8") as stream:
        lines = stream.read().splitlines() + [""]
    flags = ""
    for line in lines:
        if not line.strip():
            if current is not None:
                found[current["msgid"]] = current
            current, field, flags = None, None, ""
            continue
        if line.startswith("#,"):
            flags = line
            continue
        if line.startswith("#"):
            continue
        if current is None:
            current = {"msgid": "", "plural": None, "strings": {}, "fuzzy": "fuzzy" in flags}
        match = re.match(r'(msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+"', line)
        if match:
            field = match.group(1)
            if field == "msgid":
                current["msgid"] = unquote(line)
            elif field == "msgid_plural":
                current["plural"] = unquote(line)
            else:
                current["strings"][field] = unquote(line)
            continue
        if line.startswith('"') and field:
            if field == "msgid":
                current["msgid"] += unquote(line)
            elif field == "msgid_plural":
                current["plural"] += unquote(line)
            else:
                current["strings"][field] += unquote(line)
    return found


class CataloguesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sources = sorted(glob.glob(os.path.join(SOURCE, "shell", "**", "*.cpp"), recursive=True))
        with tempfile.TemporaryDirectory() as folder:
            template = os.path.join(folder, "shell.pot")
            subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--no-location",
                            "--output=" + template, "--keyword"]
                           + ["--keyword=" + keyword for keyword in KEYWORDS] + sources,
                           check=True)
            cls.texts = {msgid: entry for msgid, entry in entries(template).items() if msgid}
        with open(os.path.join(SOURCE, "po", "LINGUAS"), encoding="utf-8") as stream:
            cls.languages = [line.strip() for line in stream if line.strip()]

    def test_the_sources_have_texts_to_translate(self):
        # The error page's and the find bar's, at least: the keywords above still find them.
        self.assertIn("Try again", self.texts)
        self.assertIn("{count} matches", [entry["plural"] for entry in self.texts.values()])

    def test_every_text_is_translated_in_every_language_with_its_placeholders(self):
        for language in self.languages:
            catalogue = entries(os.path.join(SOURCE, "po", language + ".po"))
            for msgid, text in self.texts.items():
                with self.subTest(language=language, text=msgid):
                    self.assertIn(msgid, catalogue, "not in po/%s.po" % language)
                    entry = catalogue[msgid]
                    self.assertFalse(entry["fuzzy"])
                    self.assertEqual(entry["plural"], text["plural"])
                    self.assertTrue(entry["strings"])
                    wanted = set(PLACEHOLDER.findall(msgid + (text["plural"] or "")))
                    for name, translation in entry["strings"].items():
                        self.assertTrue(translation, name)
                        self.assertEqual(set(PLACEHOLDER.findall(translation)), wanted,
                                         "%s: %s" % (name, translation))


if __name__ == "__main__":
    sys.exit(unittest.main())
