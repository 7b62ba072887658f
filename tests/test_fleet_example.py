"""The fleet example end to end: its Path2DArray pipeline, and the same read from
GeoParquet partitions by a two-process Dask cluster, give bit for bit what the
pipeline gives path by path with Path2D."""

import importlib
import os
import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")
pytest.importorskip("geopandas")
pytest.importorskip("pyarrow")

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


@pytest.fixture(scope="module")
def fleet():
    # The workers start with this process's import path, so they import the
    # example by name as well.
    sys.path.insert(0, str(EXAMPLES))
    try:
        yield importlib.import_module("fleet")
    finally:
        sys.path.remove(str(EXAMPLES))
        sys.modules.pop("fleet", None)


def test_cluster_and_array_match_the_loop(fleet, tmp_path):
    recorded = fleet.make_fleet(fleet.load_tracks(names=["Monza", "Spa", "Zandvoort"]), vehicles=2)
    loop_laps, loop_frenet = fleet.run_loop(recorded)
    reference = fleet.fingerprint(loop_laps, loop_frenet)
    for workers in (1, 2):
        assert fleet.fingerprint(*fleet.process(recorded, workers=workers)) == reference
    file = tmp_path / "recorded.parquet"
    fleet.write_geoparquet(file, recorded, {"speed": fleet.SPEED}, partition=2)
    with fleet.local_cluster(2) as cluster, distributed.Client(cluster) as client:
        workers = set(client.run(os.getpid).values())
        clustered = fleet.run_on(client, file, timeout=300)
    assert len(workers) == 2 and os.getpid() not in workers
    assert fleet.fingerprint(*clustered) == reference
    # The pipeline did its work: the point order repaired, the lap cut at 10 % and 90 %.
    laps = clustered[0]
    assert all(0.75 * r < c < 0.85 * r for r, c in zip(recorded.length, laps.length))
    assert len(laps.detect_corrupted_point_order()[0]) == 0
    out = tmp_path / "laps.parquet"
    fleet.write_geoparquet(out, laps, {"speed": fleet.SPEED, "curvature": fleet.CURVATURE})
    back = fleet.read_partition(out, 0)  # one row group: every lap, with its speed
    assert (back.points_np.tobytes(), back.offsets_np.tobytes(), back.associated_value_np(fleet.SPEED).tobytes()) \
        == reference[:3]
