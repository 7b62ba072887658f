"""Race-track centre lines shipped with the tests (see data/racetracks/README.md)."""

from pathlib import Path

import numpy as np

TRACKS = Path(__file__).parent / "data" / "racetracks"


def track(name: str = "Monza") -> np.ndarray:
    """The (n, 2) centre line of a track, in metres."""
    return np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", usecols=(0, 1))
