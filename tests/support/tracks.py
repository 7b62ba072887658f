"""Race-track centre lines, the one copy that ships with the examples
(see examples/data/racetracks/README.md)."""

from pathlib import Path

import numpy as np
from trajex import Path2D

TRACKS = Path(__file__).resolve().parents[2] / "examples" / "data" / "racetracks"
NAMES = sorted(p.stem for p in TRACKS.glob("*.csv"))


def track(name: str = "Monza", points: int | None = None) -> np.ndarray:
    """The (n, 2) centre line of a track, in metres; with `points`, that many
    points evenly spaced along it (linear between the shipped ones)."""
    xy = np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(0, 1))
    if points is None:
        return xy
    s = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(xy, axis=0).T))])
    t = np.linspace(0.0, s[-1], points)
    return np.column_stack([np.interp(t, s, xy[:, 0]), np.interp(t, s, xy[:, 1])])


def widths(name: str = "Monza") -> np.ndarray:
    """The (n, 2) track widths to the right and to the left of the centre line, in metres."""
    return np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(2, 3))


def monza_path(series: bool = False, caches=()) -> Path2D:
    """Monza's centre line as a new Path2D (the `monza` fixture shares one per
    module). With `series`: a speed (NaN, -0.0 and inf among it) under handle 0
    and a lap fraction under handle 1. The named caches are computed."""
    xy = track("Monza")
    path = Path2D(xy)
    if series:
        speed = np.linspace(20.0, 80.0, len(xy))
        speed[[5, 6, 7]] = [np.nan, -0.0, np.inf]
        assert path.add_associated_values(speed) == 0
        assert path.add_associated_values(np.linspace(0.0, 1.0, len(xy))) == 1
    for name in caches:
        getattr(path, name)
    return path
