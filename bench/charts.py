"""Draws the benchmark's charts from the numbers make bench measured.

    charts.py [--results FILE] [--numbers FILE] [--out DIR]

With --results (the JSON lines bench/run collects, build/bench/results.jsonl),
the numbers are first written to --numbers (doc/bench.json), which is kept
beside the charts; without it the charts are redrawn from --numbers alone.
Each chart is an SVG in --out (doc/), and the script says which ones it
rewrote. The same numbers give the same bytes: a fixed style and font, text
kept as text, no date, and ids from a fixed salt. Needs Debian's
python3-matplotlib (run it with /usr/bin/python3).
"""

import argparse
import io
import json
import os
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FixedLocator, NullLocator, StrMethodFormatter  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
STYLE = {
    "svg.hashsalt": "embedded-tools bench",
    "svg.fonttype": "none",
    "font.family": "DejaVu Sans",
    "font.size": 9,
    "axes.titlesize": 10,
    "axes.spines.top": False,
    "axes.spines.right": False,
    "axes.grid": True,
    "axes.grid.axis": "y",
    "grid.color": "#dddddd",
    "axes.axisbelow": True,
    "legend.frameon": False,
    "path.simplify": False,
}
# How each side is named and coloured in every chart.
TOOLS = {"ours": ("sumwise / pwsmith (ours)", "#1f5fa8"), "busybox": ("BusyBox", "#e08a1e"),
         "openssl": ("OpenSSL libcrypto", "#6a9f3a"), "zlib": ("zlib", "#9b59b6"),
         "libxcrypt": ("libxcrypt", "#8c6d31")}
BINARIES = {"sumwise": ("sumwise", "#7fa7d6"), "pwsmith": ("pwsmith", "#9fc89a"),
            "pipesplit": ("pipesplit", "#f0c27b"), "together": ("the three together", "#1f5fa8"),
            "embedded-tools": ("embedded-tools (multi-call)", "#c0392b"),
            "floor": ("static C floor (one puts)", "#555555")}
WALK = {"per_empty_file_crc32": "per empty file, crc32", "per_empty_file_sha256": "per empty file, sha256",
        "per_check_line_sha256": "per -c line, sha256", "startup_crc32": "start-up, crc32",
        "startup_sha256": "start-up, sha256"}


def ordered(values):
    """Distinct values in the order first met: the order the bench measured them in."""
    return list(dict.fromkeys(values))


def grouped_bars(ax, groups, series, value, colours, width=0.8):
    """Bars per group, one per series that has a value there, centred on the group."""
    for x, group in enumerate(groups):
        present = [s for s in series if value(group, s) is not None]
        step = width / max(len(present), 1)
        for i, s in enumerate(present):
            ax.bar(x - width / 2 + step * (i + 0.5), value(group, s), step * 0.92, color=colours[s])
    ax.set_xticks(range(len(groups)))


def log_ticks(ax, low, high):
    """Plain numbers at 1, 2, 5 times the powers of ten, as people read them."""
    ticks = [m * 10 ** e for e in range(-2, 8) for m in (1, 2, 5) if low <= m * 10 ** e <= high]
    ax.yaxis.set_major_locator(FixedLocator(ticks))
    ax.yaxis.set_minor_locator(NullLocator())
    ax.yaxis.set_major_formatter(StrMethodFormatter("{x:g}"))


def header(fig, title, handles, labels, top_inches):
    """The legend and the title above the panels, and the panels laid out below them."""
    height = fig.get_figheight()
    fig.legend(handles, labels, loc="upper center", ncol=len(labels), bbox_to_anchor=(0.5, 1.0))
    fig.suptitle(title, y=1.0 - 0.3 / height, va="top")
    fig.tight_layout(rect=(0, 0, 1, 1 - top_inches / height))


def insns_per_byte(records):
    rows = [r for r in records if r["kind"] == "insns_per_byte"]
    if not rows:
        return None
    cores = ordered(r["core"] for r in rows)
    algorithms = ordered(r["algorithm"] for r in rows)
    tools = [t for t in TOOLS if any(r["tool"] == t for r in rows)]
    values = {(r["core"], r["algorithm"], r["tool"]): r["value"] for r in rows}
    columns = 2
    lines = (len(cores) + columns - 1) // columns
    fig, axes = plt.subplots(lines, columns, figsize=(10, 2.6 * lines + 0.6), squeeze=False,
                             sharey=True)
    low = min(r["value"] for r in rows) / 1.3
    high = max(r["value"] for r in rows) * 1.3
    for i, core in enumerate(cores):
        ax = axes[i // columns][i % columns]
        grouped_bars(ax, algorithms, tools, lambda a, t: values.get((core, a, t)),
                     {t: TOOLS[t][1] for t in tools})
        ax.set_xticklabels(algorithms, rotation=30, ha="right")
        ax.set_yscale("log")
        ax.set_ylim(low, high)
        log_ticks(ax, low, high)
        ax.set_title(core)
        if i % columns == 0:
            ax.set_ylabel("instructions per byte")
    for j in range(len(cores), lines * columns):
        axes[j // columns][j % columns].set_visible(False)
    handles = [plt.Rectangle((0, 0), 1, 1, color=TOOLS[t][1]) for t in tools]
    header(fig, "Guest instructions per byte of each digest, per emulated core (fewer is better; log scale)",
           handles, [TOOLS[t][0] for t in tools], 0.2)
    return fig


def sizes(records):
    rows = [r for r in records if r["kind"] == "size"]
    if not rows:
        return None
    targets = ordered(r["target"] for r in rows)
    binaries = [b for b in BINARIES if any(r["binary"] == b for r in rows)]
    values = {(r["target"], r["binary"]): r["value"] / 1024 for r in rows}
    limits = {(r["target"], r["binary"]): r["limit"] / 1024 for r in rows if "limit" in r}
    fig, ax = plt.subplots(figsize=(10, 4.2))
    width = 0.84
    for x, target in enumerate(targets):
        present = [b for b in binaries if (target, b) in values]
        step = width / len(present)
        for i, b in enumerate(present):
            at = x - width / 2 + step * (i + 0.5)
            ax.bar(at, values[target, b], step * 0.92, color=BINARIES[b][1])
            if (target, b) in limits:
                ax.plot([at - step / 2, at + step / 2], [limits[target, b]] * 2, color="black", linewidth=1.5)
    ax.set_xticks(range(len(targets)))
    ax.set_xticklabels(targets)
    ax.set_ylabel("KiB, static and stripped")
    handles = [plt.Rectangle((0, 0), 1, 1, color=BINARIES[b][1]) for b in binaries]
    handles.append(plt.Line2D([0], [0], color="black", linewidth=1.5))
    ax.legend(handles, [BINARIES[b][0] for b in binaries] + ["goal"], loc="upper left",
              bbox_to_anchor=(1.0, 1.0))
    ax.set_title("Binary sizes per target beside the static floor (smaller is better)")
    fig.tight_layout()
    return fig


def walk(records):
    rows = [r for r in records if r["kind"] == "walk"]
    deep = [r for r in records if r["kind"] == "deep"]
    if not rows and not deep:
        return None
    values = {(r["measure"], r["tool"]): r["value"] for r in rows}
    core = ordered(r["core"] for r in rows)
    fig, axes = plt.subplots(1, 3, figsize=(11, 3.8), gridspec_kw={"width_ratios": [3, 1, 2]})
    tools = [t for t in ("ours", "busybox") if any(r["tool"] == t for r in rows)]
    colours = {t: TOOLS[t][1] for t in tools}
    measures = [m for m in WALK if any(r["measure"] == m for r in rows)]
    ax = axes[0]
    grouped_bars(ax, measures, tools, lambda m, t: values.get((m, t)), colours)
    ax.set_xticklabels([WALK[m] for m in measures], rotation=20, ha="right")
    ax.set_ylabel("guest instructions")
    ax.set_title(f"Per file, per line, per run ({', '.join(core)})")
    ax = axes[1]
    grouped_bars(ax, ["mock_root"], tools,
                 lambda m, t: values[m, t] / 1e6 if (m, t) in values else None, colours)
    ax.set_xticklabels(["sha256 of the tree"])
    ax.set_ylabel("million guest instructions")
    ax.set_title("Mock router root")
    ax = axes[2]
    for files, colour, label in (("every_level", "#c0392b", "a file at every level"),
                                 ("bottom", "#1f5fa8", "a file at the bottom")):
        points = sorted((r["depth"], r["value"]) for r in deep if r["files"] == files and r["value"] is not None)
        if points:
            ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", color=colour, label=label)
        # A run stopped at the bench's cap: drawn at the cap, pointing up.
        for r in deep:
            if r["files"] == files and "stopped_at" in r:
                ax.plot([r["depth"]], [r["stopped_at"]], marker="^", color=colour, linestyle="none")
                ax.annotate(f"stopped at {r['stopped_at']:g} s", (r["depth"], r["stopped_at"]),
                            textcoords="offset points", xytext=(-6, -4), ha="right", va="top", color=colour)
    ax.set_xlabel("depth of the chain of directories")
    ax.set_ylabel("CPU seconds, host")
    ax.set_title("Deep chains (sumwise on the host)")
    ax.set_xlim(left=0)
    ax.set_ylim(bottom=0)
    ax.legend(loc="center left")
    handles = [plt.Rectangle((0, 0), 1, 1, color=colours[t]) for t in tools]
    header(fig, "sumwise walking trees, beside BusyBox's find and its applet (fewer is better)",
           handles, [TOOLS[t][0].replace(" / pwsmith", "") for t in tools], 0.2)
    return fig


CHARTS = {"insns-per-byte.svg": insns_per_byte, "sizes.svg": sizes, "walk.svg": walk}


def svg_bytes(fig):
    out = io.BytesIO()
    fig.savefig(out, format="svg", metadata={"Date": None})
    plt.close(fig)
    return out.getvalue()


def draw(records):
    """{file name: SVG bytes} of every chart the records have numbers for."""
    charts = {}
    with plt.rc_context(STYLE):
        for name, chart in CHARTS.items():
            fig = chart(records)
            if fig is not None:
                charts[name] = svg_bytes(fig)
    return charts


def read_results(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    parser = argparse.ArgumentParser(description="Draws the benchmark's charts from its numbers.")
    parser.add_argument("--results", help="JSON lines of a bench run, to keep in --numbers first")
    parser.add_argument("--numbers", default=os.path.join(ROOT, "doc", "bench.json"))
    parser.add_argument("--out", default=os.path.join(ROOT, "doc"))
    args = parser.parse_args()
    if args.results:
        records = read_results(args.results)
        os.makedirs(os.path.dirname(os.path.abspath(args.numbers)), exist_ok=True)
        with open(args.numbers, "w") as f:
            f.write(json.dumps(records, indent=1, sort_keys=True) + "\n")
    with open(args.numbers) as f:
        records = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    charts = draw(records)
    for name in CHARTS:
        path = os.path.join(args.out, name)
        shown = os.path.relpath(path, ROOT)
        if name not in charts:
            print(f"chart not drawn, no numbers for it: {shown}")
            continue
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old == charts[name]:
            print(f"chart unchanged: {shown}")
            continue
        with open(path, "wb") as f:
            f.write(charts[name])
        print(f"chart rewritten: {shown}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
