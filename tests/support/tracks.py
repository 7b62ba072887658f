"""Race-track centre lines, the one copy that ships with the examples
(see examples/data/racetracks/README.md)."""

from pathlib import Path

import numpy as np

TRACKS = Path(__file__).resolve().parents[2] / "examples" / "data" / "racetracks"
NAMES = sorted(p.stem for p in TRACKS.glob("*.csv"))


def track(name: str = "Monza") -> np.ndarray:
    """The (n, 2) centre line of a track, in metres."""
    return np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(0, 1))


def widths(name: str = "Monza") -> np.ndarray:
    """The (n, 2) track widths to the right and to the left of the centre line, in metres."""
    return np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(2, 3))
