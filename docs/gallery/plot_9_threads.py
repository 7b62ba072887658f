"""
Many small paths on threads
===========================

Two thousand paths of 20 points each (pieces of Silverstone, with noise), run
three ways: a plain loop, one ``ThreadPoolExecutor`` future per path, and one
future per thread with a chunk of paths each. A call on 20 points takes a few
microseconds, which is about what the executor spends on each future, so a
future per path costs many times the loop; chunks pay that once per thread.
The bars are wall times of this build's run, for a light call (a resampling)
and for a whole pipeline (repair, resampling, elastic band, circle fit).
"""

import os
import time
from concurrent.futures import ThreadPoolExecutor

import matplotlib.pyplot as plt
from tracks import recording
from trajex import Path2D, ResamplingMethod

points = recording("Silverstone", spacing=1.0, noise=0.2)
paths = [Path2D(points[i:i + 20]) for i in range(0, len(points) - 20, 3)][:2000]
TEN = ResamplingMethod.by_number_points(10)


def light(path):
    return path.resampled_path(TEN)


def pipeline(path):
    smooth = path.repair_corrupted_point_order().resampled_path(TEN).smoothed_path_elastic_band(0.5)
    return smooth.compute_circle_fit_curvature(0.1)


def serial(job):
    return [job(p) for p in paths]


def future_per_path(job):
    with ThreadPoolExecutor(workers) as pool:
        return [f.result() for f in [pool.submit(job, p) for p in paths]]


def chunks_per_thread(job):
    with ThreadPoolExecutor(workers) as pool:
        chunks = [paths[i::workers] for i in range(workers)]
        return [r for f in [pool.submit(lambda c: [job(p) for p in c], c) for c in chunks] for r in f.result()]


def best_of(run, job, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run(job)
        times.append(time.perf_counter() - start)
    return min(times)


workers = os.cpu_count() or 1
routes = [serial, future_per_path, chunks_per_thread]
fig, ax = plt.subplots(figsize=(8, 4))
for row, job in enumerate([light, pipeline]):
    times = [best_of(route, job) * 1e3 for route in routes]
    for column, (route, ms) in enumerate(zip(routes, times)):
        ax.barh(row * 4 + column, ms, color=f"C{column}", label=route.__name__.replace("_", " ") if row == 0 else None)
        ax.annotate(f"{ms:.1f} ms ({ms / times[0]:.1f}x the loop)", (ms, row * 4 + column),
                    xytext=(4, -3), textcoords="offset points", fontsize=8)
    print(f"{job.__name__}: " + ", ".join(f"{r.__name__} {t:.2f} ms" for r, t in zip(routes, times)))
ax.set_yticks([1, 5], ["light call\n(resampled_path)", "whole pipeline"])
ax.set(xlabel=f"wall time for {len(paths)} paths of 20 points (ms), {workers} threads", xscale="log",
       title="a future per path against chunks per thread")
ax.legend(fontsize=8, loc="lower right")
fig.tight_layout()
plt.show()
