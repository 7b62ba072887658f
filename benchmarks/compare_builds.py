"""Two builds of trajex side by side: whether every method and property of
Path2D and Path2DArray gives the same bits, docstrings and messages in both,
and the per-call time of each (on a 100-point path, on an array of many
small paths, and the elastic band on the problems of smooth.py), old against
new in one run.

    python benchmarks/compare_builds.py OLD_SITE [--new NEW_SITE]

OLD_SITE (and NEW_SITE) is a folder that `import trajex` can load from, such as
the site folder of `build_into` in .ci/lib.sh; without --new, the trajex that
this interpreter imports is the new one. Each build runs in a worker process
of its own; the two take turns, so both see the same machine load, and each
time is the best of the rounds. Exits non-zero when a result, docstring or
message differs.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import pickle
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

TRACKS = Path(__file__).resolve().parent.parent / "examples" / "data" / "racetracks"


# ---------------------------------------------------------------- worker side

def circle(n: int) -> np.ndarray:
    """n points near a circle of radius 10, with a little noise."""
    angle = np.linspace(0.0, 1.5 * np.pi, n)
    noise = np.random.default_rng(7).normal(scale=0.05, size=(n, 2))
    return np.column_stack([10 * np.cos(angle), 10 * np.sin(angle)]) + noise


def calls(t) -> dict:
    """Every method and property, called as a user would on path p."""
    RM, IM, EB = t.ResamplingMethod, t.InterpolationMethod, t.ElasticBandMethod
    jobs = {name: (lambda p, name=name: getattr(p, name)) for name in (
        "points", "points_np", "x", "x_np", "y", "y_np", "path_length_per_point",
        "path_length_per_point_np", "length", "orientation", "orientation_np",
        "unit_tangent_vector", "unit_tangent_vector_np", "curvature", "curvature_np")}
    jobs.update({
        "compute_circle_fit_curvature": lambda p: p.compute_circle_fit_curvature(0.1),
        "find_circle_segments": lambda p: p.find_circle_segments(0, len(p.x), max_rmse=0.1),
        "resampled_path": lambda p: p.resampled_path(RM.by_number_points(50), IM.Cubic),
        "resampled_path distance": lambda p: p.resampled_path(
            RM.by_sampling_distance(0.5, drop_last=False), epsilon=0.02),
        "smoothed_path_elastic_band": lambda p: p.smoothed_path_elastic_band(0.3),
        "smoothed_path_elastic_band square": lambda p: p.smoothed_path_elastic_band(
            0.3, EB.SquareBounds),
        "smoothed_path_chaikin": lambda p: p.smoothed_path_chaikin(2),
        "index_from_point": lambda p: p.index_from_point([p.x[3] + 0.1, p.y[3]]),
        "path_length_from_point": lambda p: p.path_length_from_point(point=(p.x[5], p.y[5] + 0.1)),
        "frenet_coordinates_np": lambda p: p.frenet_coordinates_np(p.points_np[::3] + 0.25),
        "points_from_frenet_np": lambda p: p.points_from_frenet_np([[1.0, 0.5], [3.0, -0.5]]),
        "sub_path": lambda p: p.sub_path(p.points[2], p.points[-3]),
        "sub_path open": lambda p: p.sub_path(end=p.points[-3], epsilon=0.5),
        "detect_corrupted_point_order": lambda p: p.detect_corrupted_point_order(2.0),
        "repair_corrupted_point_order": lambda p: p.repair_corrupted_point_order(),
        "add_associated_values": lambda p: t.Path2D(p.points_np).add_associated_values(p.x),
        "associated_values": lambda p: p.associated_values(0),
        "associated_value_np": lambda p: p.associated_value_np(0),
        "by_number_points": lambda p: RM.by_number_points(5),
        "by_sampling_distance": lambda p: RM.by_sampling_distance(0.5),
        "Path2D(points)": lambda p: t.Path2D(p.points),
        "Path2D(x, y)": lambda p: t.Path2D(x=p.x, y=p.y),
        "copy": lambda p: p.__copy__(),
        "pickle": lambda p: p.__reduce_ex__(5),
    })
    return jobs


def array_queries(a) -> dict:
    """Per-path and per-row arguments fitted to array a: one point per path near
    its third point, the end of each path, the path of each point."""
    offsets = a.offsets_np
    sizes = np.diff(offsets)
    points = a.points_np
    near = np.zeros((len(a), 2))
    last = np.zeros((len(a), 2))
    full = sizes > 0
    near[full] = points[np.minimum(offsets[:-1] + 2, offsets[1:] - 1)[full]]
    last[full] = points[np.maximum(offsets[1:] - 3, offsets[:-1])[full]]
    return {"sizes": sizes, "near": near, "last": last,
            "owner": np.repeat(np.arange(len(a)), sizes)}


def array_calls(t) -> dict:
    """Every method and property of Path2DArray, called as a user would on array a."""
    RM, IM, EB = t.ResamplingMethod, t.InterpolationMethod, t.ElasticBandMethod
    q = array_queries
    jobs = {f"array {name}": (lambda a, name=name: getattr(a, name)) for name in (
        "points_np", "x_np", "y_np", "offsets_np", "path_length_per_point_np", "length",
        "orientation_np", "unit_tangent_vector_np", "curvature_np")}
    jobs.update({
        "array compute_circle_fit_curvature": lambda a: a.compute_circle_fit_curvature(0.1),
        "array find_circle_segments": lambda a: a.find_circle_segments(0, q(a)["sizes"], max_rmse=0.1),
        "array find_circle_segments one end": lambda a: a.find_circle_segments(0, 3),
        "array resampled_path": lambda a: a.resampled_path(RM.by_number_points(50), IM.Cubic),
        "array resampled_path distance": lambda a: a.resampled_path(
            RM.by_sampling_distance(0.5, drop_last=False), epsilon=0.02, workers=2),
        "array smoothed_path_elastic_band": lambda a: a.smoothed_path_elastic_band(0.3),
        "array smoothed_path_elastic_band square": lambda a: a.smoothed_path_elastic_band(
            0.3, EB.SquareBounds, workers=1),
        "array smoothed_path_chaikin": lambda a: a.smoothed_path_chaikin(2),
        "array index_from_point": lambda a: a.index_from_point(q(a)["near"] + [0.1, 0.0]),
        "array path_length_from_point": lambda a: a.path_length_from_point(point=q(a)["near"] + [0.0, 0.1]),
        "array frenet_coordinates_np": lambda a: a.frenet_coordinates_np(
            a.points_np[::3] + 0.25, q(a)["owner"][::3]),
        "array points_from_frenet_np": lambda a: a.points_from_frenet_np(
            np.tile([[1.0, 0.5], [3.0, -0.5]], (len(a), 1)), path_index=np.repeat(np.arange(len(a)), 2)),
        "array sub_path": lambda a: a.sub_path(q(a)["near"], q(a)["last"]),
        "array sub_path open": lambda a: a.sub_path(end=q(a)["last"], epsilon=0.5),
        "array detect_corrupted_point_order": lambda a: a.detect_corrupted_point_order(2.0),
        "array repair_corrupted_point_order": lambda a: a.repair_corrupted_point_order(),
        "array add_associated_values": lambda a: t.Path2DArray.from_ragged(*a.to_ragged()).add_associated_values(
            a.x_np),
        "array associated_value_np": lambda a: a.associated_value_np(0),
        "array from_ragged": lambda a: t.Path2DArray.from_ragged(*a.to_ragged(), workers=1),
        "array to_ragged": lambda a: a.to_ragged(),
        "array Path2DArray(paths)": lambda a: t.Path2DArray(list(a[:30])),
        "array item and slice": lambda a: [a[0], a[-1], a[1::3]],
        "array copy": lambda a: a.__copy__(),
        "array pickle": lambda a: pickle.loads(pickle.dumps(a)),
    })
    return jobs


def fleet(t, rows: list) -> "object":
    """The paths of rows as one array, carrying a series (its point numbers)."""
    a = t.Path2DArray(rows)
    a.add_associated_values(np.arange(len(a.points_np), dtype=float))
    return a


def small_paths(count: int, size: int) -> list:
    """count noisy arcs of size points each."""
    noise = np.random.default_rng(5).normal(scale=0.05, size=(count, size, 2))
    return list(circle(size)[None, :, :] + noise)


def canonical(value, t):
    """A value as text that differs whenever a bit of it differs."""
    if isinstance(value, t.Path2DArray):
        return ["Path2DArray", canonical(value.points_np, t), canonical(value.offsets_np, t),
                [canonical(value.associated_value_np(i), t) for i in range(4)]]
    if isinstance(value, t.Path2D):
        return ["Path2D", canonical(value.points_np, t),
                [canonical(value.associated_values(i), t) for i in range(8)]]
    if isinstance(value, np.ndarray):
        return ["array", value.dtype.str, value.shape,
                hashlib.sha256(np.ascontiguousarray(value).tobytes()).hexdigest()]
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, (list, tuple)):
        return [canonical(v, t) for v in value]
    if isinstance(value, pickle.PickleBuffer):
        return ["PickleBuffer", bytes(value.raw()).hex()]
    if isinstance(value, (int, bool, str, type(None), bytes)) or callable(value):
        return repr(value)
    return ["pickled", pickle.dumps(value, protocol=4).hex()]


def problems() -> dict:
    """The paths that every call runs on: race tracks, a noisy long track, a small circle."""
    found = {name: np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(0, 1))
             for name in ("Monza", "Spa", "Norisring")}
    monza = found["Monza"]
    found["noisy Monza"] = np.repeat(monza, 4, axis=0) + np.random.default_rng(1).normal(
        scale=0.3, size=(4 * len(monza), 2))
    found["circle 100"] = circle(100)
    return found


BAD_CALLS = [(), ("x",), ("x", "y", "z", "w", "v"), ({"bogus": 1},), ([1.0, 2.0, 3.0],), (None,)]
# Arguments that fit no array of three paths: per-path arguments of the wrong
# length or kind, bad workers, rows on paths that do not exist.
ARRAY_BAD_CALLS = [
    ("index_from_point", ([[0.0, 0.0]],), {}), ("path_length_from_point", ([[0.0, 0.0]] * 4,), {}),
    ("sub_path", ([[0.0, 0.0]] * 3, [[0.0, 0.0]]), {}), ("sub_path", (), {"start": [[1.0, "a"]] * 3}),
    ("find_circle_segments", (0, [1, 2]), {}), ("find_circle_segments", ([0, -1, 0], 3), {}),
    ("find_circle_segments", ("a", 3), {}), ("find_circle_segments", (0, [1, "b", 2]), {}),
    ("find_circle_segments", (0, 3.5), {}), ("find_circle_segments", (0, 4, "x"), {}),
    ("frenet_coordinates_np", ([[0.0, 0.0]], [3]), {}), ("frenet_coordinates_np", ([[0.0, 0.0]], [0, 1]), {}),
    ("frenet_coordinates_np", ([[0.0, 0.0]], [0.5]), {}), ("points_from_frenet_np", ([[0.0, 0.0]], [-1]), {}),
    ("smoothed_path_chaikin", (1,), {"workers": 0}), ("smoothed_path_chaikin", (1,), {"workers": "x"}),
    ("add_associated_values", ([1.0],), {}), ("associated_value_np", (-1,), {}),
    ("to_ragged", (), {"workers": -1}), ("resampled_path", ("x",), {"workers": 1}),
]


def texts(t) -> dict:
    """Docstrings, text signatures, reprs and the messages of bad calls."""
    out = {}
    path = t.Path2D(circle(10))
    classes = [t.Path2D, t.ResamplingMethod, t.ResamplingMethod.ByNumberPoints,
               t.ResamplingMethod.BySamplingDistance, t.InterpolationMethod, t.ElasticBandMethod]
    for cls in classes:
        out[cls.__name__] = [cls.__doc__, getattr(cls, "__text_signature__", None)]
        for name, member in vars(cls).items():
            out[f"{cls.__name__}.{name}"] = [getattr(member, "__doc__", None),
                                             getattr(member, "__text_signature__", None)]
    array = fleet(t, [circle(10), circle(6), circle(12)[:1]])
    out["Path2DArray"] = [t.Path2DArray.__doc__, getattr(t.Path2DArray, "__text_signature__", None)]
    for name, member in vars(t.Path2DArray).items():
        out[f"Path2DArray.{name}"] = [getattr(member, "__doc__", None), getattr(member, "__text_signature__", None)]
    out["repr"] = [repr(path), repr(t.InterpolationMethod.Cubic), repr(t.ElasticBandMethod.SquareBounds),
                   repr(array), repr(array[:0])]
    targets = [(path, name) for name in dir(t.Path2D) if not name.startswith("_")
               and callable(getattr(t.Path2D, name))]
    targets += [(array, name) for name in dir(t.Path2DArray) if not name.startswith("_")
                and callable(getattr(t.Path2DArray, name))] + [(t, "Path2DArray")]
    targets += [(t.ResamplingMethod, "by_number_points"), (t.ResamplingMethod, "by_sampling_distance"),
                (t, "Path2D"), (t.ResamplingMethod, "ByNumberPoints"),
                (t.ResamplingMethod, "BySamplingDistance"), (t, "InterpolationMethod")]
    for owner, name in targets:
        for args in BAD_CALLS:
            kwargs = args[0] if args and isinstance(args[0], dict) else {}
            positional = () if kwargs else args
            try:
                getattr(owner, name)(*positional, **kwargs)
                result = "ok"
            except BaseException as error:  # noqa: BLE001 - the message is the result
                result = f"{type(error).__name__}: {error}"
            out[f"{type(owner).__name__}.{name}{args!r}"] = result
    for name, args, kwargs in ARRAY_BAD_CALLS:
        try:
            result = repr(getattr(array, name)(*args, **kwargs))
        except BaseException as error:  # noqa: BLE001
            result = f"{type(error).__name__}: {error}"
        out[f"Path2DArray.{name}{args!r}{kwargs!r}"] = result
    return out


def digests(t) -> dict:
    out = {"texts": hashlib.sha256(json.dumps(texts(t), sort_keys=True).encode()).hexdigest()}
    for name, xy in problems().items():
        for job, call in calls(t).items():
            path = t.Path2D(xy)
            path.add_associated_values(np.arange(len(xy), dtype=float))
            try:
                result = canonical(call(path), t)
            except BaseException as error:  # noqa: BLE001
                result = f"{type(error).__name__}: {error}"
            out[f"{name} / {job}"] = hashlib.sha256(json.dumps(result).encode()).hexdigest()
    found = problems()
    # mixed sizes, and the degenerate paths that every array call must report
    fleets = {"tracks": list(found.values()),
              "mixed": [found["Spa"], np.zeros((0, 2)), circle(5)[:1], circle(7), found["circle 100"][:40],
                        circle(2), np.repeat(circle(4), 2, axis=0)],
              "empty": []}
    for name, rows in fleets.items():
        for job, call in array_calls(t).items():
            try:
                result = canonical(call(fleet(t, rows)), t)
            except BaseException as error:  # noqa: BLE001
                result = f"{type(error).__name__}: {error}"
            out[f"{name} / {job}"] = hashlib.sha256(json.dumps(result).encode()).hexdigest()
    return out


def best_time(call, path, rounds: int = 5, budget: float = 0.02) -> float:
    """Seconds per call: the best of `rounds` loops of about `budget` seconds."""
    loops = 1
    while True:
        start = time.perf_counter()
        for _ in range(loops):
            call(path)
        if time.perf_counter() - start > budget / 4:
            break
        loops *= 4
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(loops):
            call(path)
        best = min(best, (time.perf_counter() - start) / loops)
    return best


# The array of the timings: many small paths, so that what a call costs per
# path shows.
ARRAY_PATHS = 20_000


def band_jobs(t) -> dict:
    """The elastic band on the problems of smooth.py (noisy Monza, d = 1), each
    call on its own path whatever path it is given."""
    from smooth import DEVIATION, noisy_track

    jobs = {}
    for n in (1_000, 10_000):
        path = t.Path2D(noisy_track(n))
        for name, method in (("square", t.ElasticBandMethod.SquareBounds),
                             ("orthogonal", t.ElasticBandMethod.OrthogonalBounds)):
            jobs[f"band {name}, smooth.py n={n:,}"] = (
                lambda _, path=path, method=method: path.smoothed_path_elastic_band(DEVIATION, method))
    return jobs


def worker() -> None:
    import trajex as t

    jobs = calls(t)
    path = t.Path2D(circle(100))
    path.add_associated_values(np.arange(100, dtype=float))
    for job in jobs.values():  # caches filled, as in steady use
        job(path)
    array_jobs = array_calls(t)
    array = fleet(t, small_paths(ARRAY_PATHS, 6))
    jobs.update(array_jobs)
    jobs.update(band_jobs(t))
    for line in sys.stdin:
        request = json.loads(line)
        if request == "digests":
            reply = digests(t)
        elif request == "names":
            reply = list(jobs)
        else:
            reply = best_time(jobs[request], array if request in array_jobs else path)
        print(json.dumps(reply), flush=True)


# ---------------------------------------------------------------- parent side

class Build:
    def __init__(self, site: str | None):
        env = dict(os.environ)
        if site:
            env["PYTHONPATH"] = os.pathsep.join([site, env.get("PYTHONPATH", "")])
        self.process = subprocess.Popen([sys.executable, __file__, "--worker"], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old", help="folder that the old build's trajex imports from")
    parser.add_argument("--new", help="folder of the new build (default: this interpreter's trajex)")
    parser.add_argument("--rounds", type=int, default=7, help="turns each build takes per job")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    if "--worker" in sys.argv:
        worker()
        return 0
    args = parser.parse_args()
    old, new = Build(args.old), Build(args.new)
    status = 0
    old_digests, new_digests = old.ask("digests"), new.ask("digests")
    differing = sorted(key for key in old_digests if old_digests[key] != new_digests.get(key))
    print(f"bit-identity: {len(old_digests) - len(differing)} of {len(old_digests)} results, "
          "docstrings and messages the same")
    for key in differing:
        print(f"  DIFFERS: {key}")
        status = 1
    print(f"\n{'call on a 100-point path, array: 20,000 paths of 6':40} {'old':>9} {'new':>9} {'new/old':>8}")
    slower = 0
    for job in new.ask("names"):
        old_best = new_best = float("inf")
        for _ in range(args.rounds):
            old_best = min(old_best, old.ask(job))
            new_best = min(new_best, new.ask(job))
        ratio = new_best / old_best
        slower += ratio > 1.03
        flag = "  slower" if ratio > 1.03 else ""
        print(f"{job:40} {old_best * 1e6:7.2f}us {new_best * 1e6:7.2f}us {ratio:8.3f}{flag}")
    print(f"\n{slower} calls more than 3 % slower")
    old.close()
    new.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
