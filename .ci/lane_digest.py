"""Digests of the results that the lane code of core/numeric/simd.h computes: the
elastic band (banded QP, one lane and two), the circle fits and the Frenet
coordinates of a query cloud, on race tracks and on a noisy 20,000-point track.
Two builds that print the same lines gave the same bits."""

import hashlib
from pathlib import Path

import numpy as np
from trajex import ElasticBandMethod, Path2D

TRACKS = Path(__file__).resolve().parent.parent / "examples" / "data" / "racetracks"


def digest(values):
    data = np.ascontiguousarray(np.asarray(values, dtype=np.float64)).tobytes()
    return hashlib.sha256(data).hexdigest()[:16]


def noisy(xy, n):
    s = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(xy, axis=0).T))])
    t = np.linspace(0.0, s[-1], n)
    line = np.column_stack([np.interp(t, s, xy[:, 0]), np.interp(t, s, xy[:, 1])])
    return line + np.random.default_rng(1).normal(scale=0.3, size=line.shape)


def main():
    paths = {name: np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(0, 1))
             for name in ("Monza", "Spa", "Norisring")}
    paths["noisy Monza"] = noisy(paths["Monza"], 20_000)
    for name, xy in paths.items():
        path = Path2D(xy)
        for method in (ElasticBandMethod.SquareBounds, ElasticBandMethod.OrthogonalBounds):
            for deviation in (1.0, 0.2):
                result = path.smoothed_path_elastic_band(deviation, method)
                print(name, method, deviation, result and digest(result.points_np))
        for rmse in (0.15, 0.05):
            print(name, "curvature", rmse, digest(path.compute_circle_fit_curvature(rmse)))
            segments = path.find_circle_segments(0, len(xy), rmse)
            print(name, "segments", rmse, digest([v for segment in segments for v in segment]))
        # Paths of up to 512 segments scan them in lanes: a track and stretches of it.
        rng = np.random.default_rng(2)
        for n in (len(xy), 100, 9):
            stretch = xy[:n]
            queries = stretch[rng.integers(0, n, 2000)] + rng.normal(scale=5.0, size=(2000, 2))
            print(name, "frenet", n, digest(Path2D(stretch).frenet_coordinates_np(queries)))


if __name__ == "__main__":
    main()
