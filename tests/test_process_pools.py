"""Functions defined in a script's __main__ that use the classes by name run on
the ecosystem's process pools: cloudpickle copies such a function by value and
must pickle the classes it names by reference, or the workers cannot load it."""

import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("cloudpickle")

SCRIPT = textwrap.dedent(
    """
    import pickle
    import subprocess
    import sys

    import numpy as np
    from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

    EVERY_METRE = ResamplingMethod.by_sampling_distance(1.0)


    def smooth(points):
        path = Path2D(points).resampled_path(EVERY_METRE, InterpolationMethod.Cubic)
        return path.smoothed_path_elastic_band(0.5, ElasticBandMethod.SquareBounds).points_np


    def smooth_all(coords, offsets):
        fleet = Path2DArray.from_ragged(coords, offsets).resampled_path(EVERY_METRE, InterpolationMethod.Cubic)
        return fleet.smoothed_path_elastic_band(0.5, ElasticBandMethod.SquareBounds, workers=1)[0].points_np


    def run(engine, trips, coords, offsets):
        if engine == "cloudpickle":
            import cloudpickle
            payload = cloudpickle.dumps((smooth, smooth_all, trips, coords, offsets))
            load = "import pickle, sys; f, g, t, c, o = pickle.load(sys.stdin.buffer); " \\
                   "pickle.dump(([f(x) for x in t], g(c, o)), sys.stdout.buffer)"
            out = subprocess.run([sys.executable, "-c", load], input=payload, capture_output=True, check=True)
            return pickle.loads(out.stdout)
        if engine == "dask":
            from distributed import Client, LocalCluster
            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \\
                    Client(cluster) as client:
                each = [f.result(timeout=120) for f in client.map(smooth, trips)]
                return each, client.submit(smooth_all, coords, offsets).result(timeout=120)
        from joblib import Parallel, delayed
        each = Parallel(n_jobs=2, backend="loky")(delayed(smooth)(t) for t in trips)
        return each, Parallel(n_jobs=1, backend="loky")([delayed(smooth_all)(coords, offsets)])[0]


    if __name__ == "__main__":
        rng = np.random.default_rng(7)
        trips = [np.cumsum(rng.normal(0.0, 5.0, (n, 2)), axis=0) + [5e5, 5e6] for n in (40, 60, 90)]
        coords, offsets = np.concatenate(trips), np.cumsum([0] + [len(t) for t in trips])
        each, together = run(sys.argv[1], trips, coords, offsets)
        assert [a.tobytes() for a in each] == [smooth(t).tobytes() for t in trips]
        assert together.tobytes() == smooth_all(coords, offsets).tobytes() == np.concatenate(each).tobytes()
        print("same")
    """
)


@pytest.mark.parametrize("engine", ["cloudpickle", "dask", "joblib"])
def test_main_functions_run_on_process_pools(engine, tmp_path):
    pytest.importorskip({"cloudpickle": "cloudpickle", "dask": "distributed", "joblib": "joblib"}[engine])
    script = tmp_path / "job.py"
    script.write_text(SCRIPT)
    out = subprocess.run([sys.executable, str(script), engine], capture_output=True, text=True, timeout=300,
                         cwd=tmp_path)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.split() == ["same"]
