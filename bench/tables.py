"""The benchmarks' Markdown tables and the small statistics they print: one home for compare.py and the browser
benchmark (bench/web)."""

import statistics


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
