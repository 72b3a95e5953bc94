#!/usr/bin/python3
"""Heart-rate-variability measures computed independently (NumPy, SciPy's natural cubic
spline) for the C++ tests: reads a JSON list of cases on standard input, writes a JSON list of
results to standard output.

A case is either {"intervals": [ms...], "peaks": [samples...], "flags": [0/1/2...]} or
{"spline": {"t": [...], "y": [...], "grid": [...]}}.
"""
import json
import math
import sys

import numpy as np
from scipy.interpolate import CubicSpline

MS_PER_SAMPLE = 1000.0 / 1200.0


def time_domain(x, starts):
    x = np.asarray(x, dtype=float)
    n = len(x)
    out = {"sdnn": float(np.std(x)) if n else 0.0}
    d = -np.diff(x)
    out["rmssd"] = float(math.sqrt(np.sum(d * d) / (n - 1))) if n > 1 else 0.0
    out["pnn50"] = float(np.count_nonzero(np.abs(d) > 50) * 100.0 / (n - 1)) if n > 1 else 0.0
    segments = {}
    for length, start in zip(x, starts):
        segments.setdefault(int(start * MS_PER_SAMPLE // 300000), []).append(length)
    means = [np.mean(segments[s]) for s in sorted(segments)]
    out["sdann"] = float(np.std(means)) if means else 0.0
    out["segments"] = len(means)
    return out


def frequency_domain(x, starts):
    t = np.asarray(starts, dtype=float)
    grid = np.arange(t[0], t[-1], 120.0)
    n = len(grid)
    r = CubicSpline(t, np.asarray(x, dtype=float), bc_type="natural")(grid)
    df = 1.0 / ((n - 1) * 0.1)
    bins = int(math.floor(0.5 / df))
    # A direct transform; pi as the program takes it (3.14159265): with the exact value the
    # large mean of the series leaks into the weak bins by some parts in a million.
    k = np.arange(bins)[:, None]
    j = np.arange(n)[None, :]
    angle = 2 * 3.14159265 * ((j * k) % n) / n
    re = (r * np.cos(angle)).sum(axis=1)
    im = (-r * np.sin(angle)).sum(axis=1)
    p = 2 * (re * re + im * im) / (n * n)
    p[0] /= 2

    def edge(f):
        return int(math.floor(f / df + 0.5))

    def band(lo, hi):
        return float(p[edge(lo) + 1:min(edge(hi), bins - 1) + 1].sum())

    return {"grid": n, "bins": bins, "df": df, "vlf": band(0.003, 0.04), "lf": band(0.04, 0.15),
            "hf": band(0.15, 0.4), "edges": [edge(f) for f in (0.003, 0.04, 0.15, 0.4)],
            "psd": [float(v) / df for v in p]}


def main():
    results = []
    for case in json.load(sys.stdin):
        if "spline" in case:
            s = case["spline"]
            f = CubicSpline(np.asarray(s["t"], float), np.asarray(s["y"], float),
                            bc_type="natural")
            results.append({"values": [float(v) for v in f(np.asarray(s["grid"], float))]})
            continue
        keep = [i for i, f in enumerate(case["flags"]) if f == 0]
        x = [case["intervals"][i] for i in keep]
        starts = [case["peaks"][i] for i in keep]
        out = time_domain(x, starts)
        if len(x) >= 3:
            out.update(frequency_domain(x, starts))
        results.append(out)
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
