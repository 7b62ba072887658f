"""The fleet example's pipeline on a two-worker Dask cluster of processes gives
the same paths, bit for bit, as the same pipeline run serially."""

import importlib
import os
import sys
from pathlib import Path

import pytest
from trajex import Path2D

distributed = pytest.importorskip("distributed")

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


def test_cluster_matches_serial_run(fleet):
    laps = fleet.make_fleet(fleet.load_tracks(names=["Monza", "Spa", "Zandvoort"]), vehicles=2)
    serial = fleet.run_serial(laps)
    with fleet.local_cluster(2) as cluster, distributed.Client(cluster) as client:
        workers = set(client.run(os.getpid).values())
        on_cluster = fleet.run_on(client, laps, timeout=300)
    assert len(workers) == 2 and os.getpid() not in workers
    assert all(type(lap) is Path2D for lap in on_cluster)
    assert [fleet.fingerprint(lap) for lap in on_cluster] == [fleet.fingerprint(lap) for lap in serial]
    # The pipeline did its work: the point order repaired, the lap cut at 10 % and 90 %.
    for lap, recorded in zip(serial, laps):
        assert 0.75 * recorded.length < lap.length < 0.85 * recorded.length
        assert lap.detect_corrupted_point_order() == []
