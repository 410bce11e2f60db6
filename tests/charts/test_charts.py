"""The benchmark's charts in doc/: each renders, names every series its numbers
hold, and is what bench/charts.py draws from doc/bench.json, byte for byte, every
time. Run with Debian's Python (python3-matplotlib) and rsvg-convert (librsvg2-bin)."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOC = os.path.join(ROOT, "doc")
NUMBERS = os.path.join(DOC, "bench.json")
CHARTS = os.path.join(ROOT, "bench", "charts.py")
SVG = "{http://www.w3.org/2000/svg}"

# What a reader must find in each chart for every side the numbers hold.
TOOL_NAMES = {"ours": "sumwise", "busybox": "BusyBox", "openssl": "OpenSSL", "zlib": "zlib"}
BINARY_NAMES = {"sumwise": "sumwise", "pwsmith": "pwsmith", "pipesplit": "pipesplit",
                "together": "the three together", "embedded-tools": "embedded-tools",
                "floor": "static C floor"}


def texts(svg_path):
    """Every piece of text the SVG shows."""
    tree = ET.parse(svg_path)
    return ["".join(node.itertext()) for node in tree.iter(f"{SVG}text")]


def names(text, series):
    """Whether a piece of text is a series' label: its name, alone or followed by a comment."""
    return text == series or text.startswith(series + " ")


def expected(records):
    """{chart file: strings it must show} for the kinds of numbers in records."""
    want = {}
    insns = [r for r in records if r["kind"] == "insns_per_byte"]
    if insns:
        want["insns-per-byte.svg"] = ({r["core"] for r in insns} | {r["algorithm"] for r in insns}
                                      | {TOOL_NAMES[r["tool"]] for r in insns})
    sizes = [r for r in records if r["kind"] == "size"]
    if sizes:
        want["sizes.svg"] = ({r["target"] for r in sizes} | {BINARY_NAMES[r["binary"]] for r in sizes}
                             | ({"goal"} if any("limit" in r for r in sizes) else set()))
    walk = [r for r in records if r["kind"] in ("walk", "deep")]
    if walk:
        want["walk.svg"] = ({TOOL_NAMES[r["tool"]] for r in walk if "tool" in r}
                            | ({"Mock router root"} if any(r.get("measure") == "mock_root" for r in walk) else set())
                            | ({"Deep chains"} if any(r["kind"] == "deep" for r in walk) else set()))
    return want


def png_size_and_colours(data):
    """(width, height, distinct pixel bytes seen) of a PNG, read with zlib alone."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    return width, height, len(set(zlib.decompress(idat)))


def draw(out):
    numbers = os.path.join(out, "bench.json")
    with open(NUMBERS, "rb") as src, open(numbers, "wb") as dst:
        dst.write(src.read())
    subprocess.run([sys.executable, CHARTS, "--numbers", numbers, "--out", out], check=True,
                   stdout=subprocess.DEVNULL)
    return {name: open(os.path.join(out, name), "rb").read() for name in os.listdir(out) if name.endswith(".svg")}


class CommittedCharts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(NUMBERS) as f:
            cls.records = json.load(f)
        cls.charts = sorted(name for name in os.listdir(DOC) if name.endswith(".svg"))

    def test_every_kind_of_number_has_its_chart(self):
        self.assertEqual(sorted(expected(self.records)), self.charts)

    def test_each_chart_renders(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in self.charts:
                with self.subTest(chart=name):
                    png = os.path.join(tmp, name + ".png")
                    proc = subprocess.run(["rsvg-convert", "-o", png, os.path.join(DOC, name)],
                                          capture_output=True, text=True)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    width, height, colours = png_size_and_colours(open(png, "rb").read())
                    self.assertGreater(width, 300)
                    self.assertGreater(height, 200)
                    # Not a blank page: bars, text and axes in several colours.
                    self.assertGreater(colours, 8)

    def test_each_chart_names_its_series(self):
        for name, strings in expected(self.records).items():
            with self.subTest(chart=name):
                shown = texts(os.path.join(DOC, name))
                for s in sorted(strings):
                    self.assertTrue(any(names(t, s) for t in shown), f"{s!r} not among {shown}")

    def test_drawn_again_from_the_same_numbers_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as one, tempfile.TemporaryDirectory() as two:
            first, second = draw(one), draw(two)
        self.assertEqual(sorted(first), self.charts)
        for name in self.charts:
            with self.subTest(chart=name):
                self.assertEqual(first[name], second[name])
                self.assertEqual(first[name], open(os.path.join(DOC, name), "rb").read(),
                                 "doc/ holds a chart that its numbers no longer draw: run make bench, "
                                 "or bench/charts.py to redraw from doc/bench.json")


class ChartsFromNumbers(unittest.TestCase):
    """A chart follows the numbers it is given: a series without numbers is left out."""

    def test_a_peer_without_numbers_is_not_named(self):
        records = [{"kind": "insns_per_byte", "core": "Core A", "algorithm": "md5", "tool": t, "value": v}
                   for t, v in (("ours", 4.5), ("openssl", 6.25))]
        with tempfile.TemporaryDirectory() as tmp:
            numbers = os.path.join(tmp, "numbers.json")
            with open(numbers, "w") as f:
                json.dump(records, f)
            proc = subprocess.run([sys.executable, CHARTS, "--numbers", numbers, "--out", tmp],
                                  capture_output=True, text=True, check=True)
            self.assertIn("chart rewritten:", proc.stdout)
            self.assertIn("chart not drawn, no numbers for it:", proc.stdout)
            self.assertEqual(sorted(n for n in os.listdir(tmp) if n.endswith(".svg")), ["insns-per-byte.svg"])
            shown = texts(os.path.join(tmp, "insns-per-byte.svg"))
        for s in ("Core A", "md5", "sumwise", "OpenSSL"):
            self.assertTrue(any(names(t, s) for t in shown), s)
        for s in ("BusyBox", "zlib"):
            self.assertFalse(any(names(t, s) for t in shown), s)


if __name__ == "__main__":
    unittest.main()
