"""Typed use of the public API; checked with mypy --strict by the test suite."""

import numpy as np
import numpy.typing as npt
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod


def smooth_track(xy: npt.NDArray[np.float64], speed: list[float]) -> tuple[Path2D, list[float]]:
    path = Path2D(xy)
    handle: int = path.add_associated_values(speed)
    method = ResamplingMethod.by_sampling_distance(1.0, drop_last=False)
    even = path.resampled_path(method, InterpolationMethod.Cubic, epsilon=0.01)
    smoothed = even.smoothed_path_elastic_band(0.5, ElasticBandMethod.SquareBounds)
    if smoothed is None:
        smoothed = even.smoothed_path_chaikin(2)
    series = even.associated_values(handle)
    return smoothed, series if series is not None else []


def describe(path: Path2D) -> str:
    length: float = path.length
    lengths: npt.NDArray[np.float64] = path.path_length_per_point_np
    segments: list[tuple[int, int, float]] = path.find_circle_segments(0, len(path.x))
    curvature: list[float] = path.compute_circle_fit_curvature(max_rmse=0.2)
    index: int | None = path.index_from_point([1.0, 2.0])
    along: float | None = path.path_length_from_point((1.0, 2.0), 0.05)
    sd: npt.NDArray[np.float64] = path.frenet_coordinates_np([[1.0, 2.0], [3.0, 4.0]])
    back: npt.NDArray[np.float64] = path.points_from_frenet_np(sd)
    piece: Path2D | None = path.sub_path(start=[0.0, 0.0], end=None)
    bad: list[int] = path.detect_corrupted_point_order(2.8)
    fixed: Path2D = path.repair_corrupted_point_order()
    count = ResamplingMethod.ByNumberPoints(10)
    match count:
        case ResamplingMethod.ByNumberPoints(n):
            assert n == 10
    return (
        f"{length} {lengths.shape} {len(segments)} {len(curvature)} {index} {along} "
        f"{piece is None} {bad} {len(fixed.points)} {int(InterpolationMethod.Linear)} {back.shape}"
    )
