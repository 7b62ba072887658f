"""The race line (minimum_curvature_path), its speed profile and its travel times:
known answers on a ring, a straight and a circle, the optimum on a real lap,
the curvature bound, and the refusals of bad input."""

import functools
import math

import numpy as np
import pytest
from support.tracks import NAMES, track, widths
from trajex import Path2D, Path2DArray, ResamplingMethod


def ring(n=120, radius=50.0):
    t = np.linspace(0.0, 2.0 * math.pi, n, endpoint=False)
    return radius * np.column_stack([np.cos(t), np.sin(t)])


def menger(xy, closed):
    """Curvature of the circle through each point and its neighbours."""
    a, b, c = np.roll(xy, 1, axis=0), xy, np.roll(xy, -1, axis=0)
    u, w = b - a, c - b
    k = 2.0 * (u[:, 0] * w[:, 1] - u[:, 1] * w[:, 0]) / (np.hypot(*u.T) * np.hypot(*w.T) * np.hypot(*(u + w).T))
    return k if closed else k[1:-1]


@pytest.fixture(scope="module")
def spielberg():
    """Spielberg's centre line as a lap, its widths, and its race line (margin 1 m)."""
    xy, (right, left) = track("Spielberg"), widths("Spielberg").T
    line = Path2D(xy).minimum_curvature_path(left, right, 1.0, closed=True)
    return xy, left, right, line.points_np


def test_ring_line_takes_the_outer_edge():
    # Counter-clockwise: left is inwards. Least curvature is the largest circle.
    n = 120
    out = Path2D(ring(n)).minimum_curvature_path(np.full(n, 5.0), np.full(n, 3.0), 1.0, closed=True)
    assert np.allclose(np.hypot(*out.points_np.T), 52.0, atol=1e-6)


def test_straight_corridor_keeps_the_line_straight():
    x = np.linspace(0.0, 100.0, 51)
    out = Path2D(x=x, y=np.zeros_like(x)).minimum_curvature_path(np.full(51, 4.0), np.full(51, 2.0), 1.0)
    assert np.abs(out.y_np).max() < 1e-9 and np.array_equal(out.x_np, x)


def test_open_path_keeps_its_ends_and_bends_less():
    x = np.linspace(0.0, 100.0, 51)
    y = 5.0 * np.sin(x / 15.0)
    path = Path2D(x=x, y=y)
    handle = path.add_associated_values(list(x))
    out = path.minimum_curvature_path(np.full(51, 3.0), np.full(51, 3.0), 0.5)
    assert np.array_equal(out.points_np[[0, -1]], path.points_np[[0, -1]])
    assert np.sum(menger(out.points_np, False) ** 2) < 0.5 * np.sum(menger(path.points_np, False) ** 2)
    assert out.associated_values(handle) == list(x)


def test_real_lap_stays_in_the_corridor(spielberg):
    xy, left, right, line = spielberg
    normal = np.roll(xy, -1, axis=0) - np.roll(xy, 1, axis=0)
    normal = np.column_stack([-normal[:, 1], normal[:, 0]]) / np.hypot(*normal.T)[:, None]
    offset = np.einsum("ij,ij->i", line - xy, normal)
    assert np.allclose(line, xy + offset[:, None] * normal, atol=1e-9)  # moved along the normals only
    assert np.all(offset <= left - 1.0 + 1e-9) and np.all(offset >= -right + 1.0 - 1e-9)


@functools.cache
def lap_every_3m(name):
    """The track's centre line every 3 m, as a race line is planned, and its widths there."""
    lap = np.vstack([track(name), track(name)[:1]])
    right, left = np.vstack([widths(name), widths(name)[:1]]).T
    even = Path2D(lap).resampled_path(ResamplingMethod.by_sampling_distance(3.0)).points_np
    even = even[:-1] if np.hypot(*(even[-1] - even[0])) < 1.5 else even
    along, source = Path2D(even).path_length_per_point_np, Path2D(lap).path_length_per_point_np
    return even, np.interp(along, source, left), np.interp(along, source, right)


@pytest.mark.parametrize("name", NAMES)
def test_every_track_gets_a_line_in_its_corridor_that_bends_less(name):
    # Yas Marina's centre line has a kink that full Gauss-Newton steps turned
    # into a sharper one on the line.
    even, left, right = lap_every_3m(name)
    line = Path2D(even).minimum_curvature_path(left, right, 1.0, closed=True).points_np
    normal = np.roll(even, -1, axis=0) - np.roll(even, 1, axis=0)
    normal = np.column_stack([-normal[:, 1], normal[:, 0]]) / np.hypot(*normal.T)[:, None]
    offset = np.einsum("ij,ij->i", line - even, normal)
    assert np.all(offset <= left - 1.0 + 1e-9) and np.all(offset >= -right + 1.0 - 1e-9)
    line_curvature, centre_curvature = menger(line, True), menger(even, True)
    assert np.sum(line_curvature**2) < 0.8 * np.sum(centre_curvature**2)
    assert np.abs(line_curvature).max() < 0.75 * np.abs(centre_curvature).max()


@pytest.mark.parametrize("shift", [1, 2, 431])
def test_real_lap_does_not_depend_on_where_the_lap_starts(spielberg, shift):
    # The first and last points are coupled only through the cyclic solve's
    # corners: a lap started elsewhere puts its seam elsewhere.
    xy, left, right, line = spielberg
    moved = Path2D(np.roll(xy, -shift, axis=0)).minimum_curvature_path(
        np.roll(left, -shift), np.roll(right, -shift), 1.0, closed=True)
    assert np.abs(np.roll(moved.points_np, shift, axis=0) - line).max() < 1e-6


@pytest.mark.parametrize(
    "change, message",
    [
        (dict(left=np.full(9, 5.0)), r"left_widths must have one value per point: got 9 values for 10 points"),
        (dict(right=np.r_[np.full(4, 5.0), -1.0, np.full(5, 5.0)]), r"right_widths\[4\] must be finite and not"),
        (dict(left=np.r_[np.full(6, 5.0), np.nan, np.full(3, 5.0)]), r"left_widths\[6\] must be finite"),
        (dict(margin=-0.5), r"margin must be finite and not negative, got -0.5"),
        (dict(margin=math.inf), r"margin must be finite"),
        (dict(right=np.r_[np.full(7, 5.0), 0.5, 0.2, 5.0]), r"corridor is empty at point 7: right_widths\[7\] = 0.5"),
        (dict(points=ring(2)), r"at least 3 points, got 2"),
        (dict(points=ring(4), closed=True), r"at least 5 points, got 4"),
        (dict(points=np.r_[ring(9), ring(9)[-1:]]), r"points 8 and 9 coincide"),
        (dict(points=np.r_[ring(9), [[np.inf, 0.0]]]), r"non-finite coordinate at point 9"),
        (dict(max_curvature=0.0), r"max_curvature must be positive and finite, got 0.0"),
        (dict(max_curvature=-0.1), r"max_curvature must be positive and finite, got -0.1"),
        (dict(max_curvature=math.nan), r"max_curvature must be positive and finite, got nan"),
        (dict(max_curvature=math.inf), r"max_curvature must be positive and finite, got inf"),
    ],
)
def test_line_refuses_bad_input(change, message):
    points = change.get("points", ring(10))
    n = len(points)
    left, right = change.get("left", np.full(n, 5.0)), change.get("right", np.full(n, 5.0))
    with pytest.raises(ValueError, match=message):
        Path2D(points).minimum_curvature_path(left, right, change.get("margin", 1.0), change.get("closed", False),
                                              max_curvature=change.get("max_curvature"))


def test_bound_the_line_meets_leaves_it_bit_for_bit(spielberg):
    # Its own largest curvature: the bounded iteration never starts.
    xy, left, right, line = spielberg
    bound = np.abs(menger(line, True)).max()
    out = Path2D(xy).minimum_curvature_path(left, right, 1.0, closed=True, max_curvature=bound)
    assert np.array_equal(out.points_np, line)


@pytest.mark.parametrize("name, closed", [("Monza", True), ("Spielberg", False)])
def test_tight_bound_holds_everywhere_in_the_corridor_for_more_bending(name, closed):
    # Open, the lap's ends stay put and only the interior curvature is bounded.
    even, left, right = lap_every_3m(name)
    path = Path2D(even)
    free = menger(path.minimum_curvature_path(left, right, 1.0, closed=closed).points_np, closed)
    bound = 0.8 * np.abs(free).max()
    line = path.minimum_curvature_path(left, right, 1.0, closed=closed, max_curvature=bound).points_np
    normal = np.roll(even, -1, axis=0) - np.roll(even, 1, axis=0)
    normal = np.column_stack([-normal[:, 1], normal[:, 0]]) / np.hypot(*normal.T)[:, None]
    offset = np.einsum("ij,ij->i", line - even, normal)
    assert np.all(offset <= left - 1.0 + 1e-9) and np.all(offset >= -right + 1.0 - 1e-9)
    assert np.abs(menger(line, closed)).max() <= bound * (1 + 1e-6)
    assert np.sum(menger(line, closed) ** 2) >= np.sum(free**2)


@pytest.mark.parametrize("closed", [True, False])
def test_bound_below_the_outer_edge_of_a_ring_has_no_line(closed):
    # Radius 10 in a corridor of 1 m each side: nothing bends less than 1/11.
    out = Path2D(ring(60, 10.0)).minimum_curvature_path(np.ones(60), np.ones(60), 0.0, closed=closed,
                                                        max_curvature=0.05)
    assert out is None


@pytest.mark.parametrize("top", [100.0, 15.0])
def test_speed_on_a_circle_is_the_lateral_limit_or_the_top_speed(top):
    radius, a_lat = 50.0, 9.0
    v = Path2D(ring(200, radius)).speed_profile_np(a_lat, 3.0, 5.0, top, closed=True)
    assert np.allclose(v, min(math.sqrt(a_lat * radius), top), rtol=1e-3)


def test_speed_on_a_straight_accelerates_and_brakes_within_the_limits():
    x = np.linspace(0.0, 1000.0, 1001)
    v = Path2D(x=x, y=np.zeros_like(x)).speed_profile_np(9.0, 2.0, 4.0, 40.0, start_speed=5.0, end_speed=10.0)
    expected = np.minimum.reduce([np.sqrt(25.0 + 2 * 2.0 * x), np.full_like(x, 40.0),
                                  np.sqrt(100.0 + 2 * 4.0 * (1000.0 - x))])
    assert np.allclose(v, expected, rtol=1e-12)


def test_speed_on_a_lap_follows_the_given_curvature(spielberg):
    xy, _, _, line = spielberg
    path = Path2D(line)
    own = path.speed_profile_np(12.0, 8.0, 10.0, 80.0, closed=True)
    given = path.speed_profile_np(12.0, 8.0, 10.0, 80.0, closed=True, curvature=menger(line, True))
    # At the lateral limit the ellipse's square root turns rounding into 1e-8.
    assert np.allclose(own, given, rtol=1e-7)
    # Nowhere faster than the lateral limit, and braking takes at most the deceleration.
    assert np.all(own**2 * np.abs(menger(line, True)) <= 12.0 * (1 + 1e-9))
    step = np.hypot(*np.diff(np.r_[line, line[:1]], axis=0).T)
    assert np.all((own**2 - np.roll(own, -1) ** 2) / (2 * step) <= 10.0 * (1 + 1e-9))


def plain_passes(xy, kappa, lateral, up, down, top, exponent, closed):
    """The textbook profile: the lateral limit, then a forward pass that
    accelerates and a backward one that brakes over its result, each on the
    friction ellipse at the speed it leaves; a lap starts at its slowest limit."""
    n = len(xy)
    step = np.hypot(*np.diff(np.r_[xy, xy[:1]], axis=0).T)
    c = np.abs(kappa) / lateral
    w = [min(top * top, lateral / abs(k)) if k else top * top for k in kappa]
    first = int(np.argmin(w)) if closed else 0
    order = [(first + s) % n for s in range(n + 1 if closed else n)]

    def reach(wa, ca, a_max, d):
        share = max(1.0 - min(wa * ca, 1.0) ** exponent, 0.0) ** (1.0 / exponent)
        return wa + share * (2.0 * a_max * d)

    for a, b in zip(order, order[1:]):
        w[b] = min(w[b], reach(w[a], c[a], up, step[a]))
    for b, a in zip(order[::-1], order[-2::-1]):
        w[a] = min(w[a], reach(w[b], c[b], down, step[a]))
    return np.sqrt(w)


@pytest.mark.parametrize("exponent", [2.0, 1.0, 1.5])
def test_speed_on_a_lap_is_the_plain_forward_and_backward_pass(spielberg, exponent):
    line = spielberg[3]
    kappa = menger(line, True)
    v = Path2D(line).speed_profile_np(12.0, 8.0, 10.0, 80.0, closed=True, curvature=kappa, exponent=exponent)
    np.testing.assert_allclose(v, plain_passes(line, kappa, 12.0, 8.0, 10.0, 80.0, exponent, True), rtol=1e-12)


def test_travel_times_at_constant_speed_are_distance_over_speed():
    xy = ring(100, 20.0)
    path = Path2D(xy)
    lap = path.travel_times_np(np.full(100, 4.0), closed=True)
    chord = np.hypot(*np.diff(np.r_[xy, xy[:1]], axis=0).T)
    assert len(lap) == 101 and np.allclose(lap, np.r_[0.0, np.cumsum(chord)] / 4.0, rtol=1e-12)
    assert np.allclose(path.travel_times_np(np.full(100, 4.0)), lap[:-1], rtol=1e-12)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(max_lateral_acceleration=0.0), r"max_lateral_acceleration must be positive and finite, got 0.0"),
        (dict(max_acceleration=-1.0), r"max_acceleration must be positive and finite, got -1.0"),
        (dict(max_deceleration=math.inf), r"max_deceleration must be positive and finite, got inf"),
        (dict(max_speed=0.0), r"max_speed must be positive, got 0.0"),
        (dict(max_speed=math.nan), r"max_speed must be positive, got nan"),
        (dict(exponent=0.5), r"exponent must be finite and at least 1, got 0.5"),
        (dict(start_speed=-2.0), r"start_speed must be finite and not negative, got -2.0"),
        (dict(curvature=[0.1] * 9), r"curvature must have one value per point: got 9 values for 10 points"),
        (dict(curvature=[0.1] * 3 + [math.nan] + [0.1] * 6), r"curvature\[3\] must be a number, not NaN"),
    ],
)
def test_speed_profile_refuses_bad_input(kwargs, message):
    args = dict(max_lateral_acceleration=9.0, max_acceleration=3.0, max_deceleration=5.0, max_speed=30.0)
    with pytest.raises(ValueError, match=message):
        Path2D(ring(10)).speed_profile_np(**{**args, **kwargs})


@pytest.mark.parametrize(
    "speeds, message",
    [([4.0] * 9, r"speeds must have one value per point: got 9 values for 10 points"),
     ([4.0] * 5 + [-1.0] + [4.0] * 4, r"speeds\[5\] must be finite and not negative, got -1.0")],
)
def test_travel_times_refuse_bad_speeds(speeds, message):
    with pytest.raises(ValueError, match=message):
        Path2D(ring(10)).travel_times_np(speeds)


def test_the_fleet_of_tracks_gives_the_loops_bits():
    laps = [lap_every_3m(name) for name in NAMES]
    paths = [Path2D(even) for even, _, _ in laps]
    fleet = Path2DArray(paths)
    left, right = np.concatenate([lap[1] for lap in laps]), np.concatenate([lap[2] for lap in laps])
    lines, solved = fleet.minimum_curvature_path(left, right, 1.0, closed=True, workers=2)
    loop = [p.minimum_curvature_path(lap[1], lap[2], 1.0, closed=True) for p, lap in zip(paths, laps)]
    assert solved.all() and np.array_equal(lines.points_np, np.concatenate([line.points_np for line in loop]))
    speeds = lines.speed_profile_np(12.0, 8.0, 10.0, 80.0, closed=True, workers=2)
    loop_speeds = [line.speed_profile_np(12.0, 8.0, 10.0, 80.0, closed=True) for line in loop]
    assert np.array_equal(speeds, np.concatenate(loop_speeds))
    times, offsets = lines.travel_times_np(speeds, closed=True, workers=2)
    loop_times = [line.travel_times_np(v, closed=True) for line, v in zip(loop, loop_speeds)]
    assert np.array_equal(times, np.concatenate(loop_times))
    assert np.array_equal(np.diff(offsets), [len(t) for t in loop_times])


def test_the_fleet_with_a_bound_gives_the_loops_bits():
    # Shanghai's hairpin leaves no line within 0.05; Monza's and Spielberg's do.
    laps = [lap_every_3m(name) for name in ("Monza", "Shanghai", "Spielberg")]
    paths = [Path2D(even) for even, _, _ in laps]
    left, right = np.concatenate([lap[1] for lap in laps]), np.concatenate([lap[2] for lap in laps])
    lines, solved = Path2DArray(paths).minimum_curvature_path(left, right, 1.0, closed=True, max_curvature=0.05,
                                                              workers=2)
    loop = [p.minimum_curvature_path(lap[1], lap[2], 1.0, closed=True, max_curvature=0.05)
            for p, lap in zip(paths, laps)]
    assert solved.tolist() == [True, False, True]
    assert np.array_equal(lines.points_np, np.concatenate([line.points_np for line in loop if line is not None]))
