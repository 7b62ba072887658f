"""Race-track centre lines from examples/data/racetracks, and GPS-like recordings of them."""

from pathlib import Path

import numpy as np
from trajex import Path2D, ResamplingMethod

TRACKS = Path(__file__).resolve().parents[2] / "examples" / "data" / "racetracks"


def centre_line(name: str = "Monza") -> np.ndarray:
    """The (n, 2) centre line of a track, in metres."""
    return np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", comments="#", usecols=(0, 1))


def recording(name: str = "Monza", spacing: float = 2.0, noise: float = 0.3, swaps: int = 0,
              seed: int = 7) -> np.ndarray:
    """The centre line as a logger records it: a point every `spacing` metres,
    `noise` metres of Gaussian noise per axis, and `swaps` pairs of neighbours
    out of order."""
    rng = np.random.default_rng(seed)
    points = Path2D(centre_line(name)).resampled_path(ResamplingMethod.by_sampling_distance(spacing)).points_np
    points += rng.normal(scale=noise, size=points.shape)
    for i in rng.choice(np.arange(20, len(points) - 20), size=swaps, replace=False):
        points[[i, i + 1]] = points[[i + 1, i]]
    return points
