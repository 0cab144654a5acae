"""The benchmarks' Markdown tables and the small statistics they print: one home for compare.py, the browser
benchmark (bench/web), device_buffer.py and latency_bench, whose report comes as JSON lines.

    build/bench/bench/latency_bench --clicks 300 | python3 bench/tables.py     prints that report as Markdown
"""

import json
import statistics
import sys


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    position = (len(ordered) - 1) * fraction
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def spread(values):
    return min(values), statistics.median(values), max(values)


def fmt3(values, digits=1):
    return " / ".join(f"{v:.{digits}f}" for v in values)


def row(cells):
    return "| " + " | ".join(str(c) for c in cells) + " |"


def table(header, rows):
    return "\n".join([row(header), row(["---"] * len(header))] + [row(r) for r in rows])


def verdict(ok):
    return "met" if ok else "**missed**"


def markdown_report(lines):
    """A report written as JSON lines, a block a line ({"heading": ...}, {"text": ...} or {"header": [...],
    "rows": [[...], ...]}), as Markdown."""
    blocks = []
    for line in lines.splitlines():
        if not line.strip():
            continue
        block = json.loads(line)
        if "heading" in block:
            blocks.append(f"### {block['heading']}")
        elif "text" in block:
            blocks.append(block["text"])
        else:
            blocks.append(table(block["header"], block["rows"]))
    return "\n\n".join(blocks) + "\n"


if __name__ == "__main__":
    sys.stdout.write(markdown_report(sys.stdin.read()))
