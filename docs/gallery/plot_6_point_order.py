"""
Detecting and repairing point order on a noisy recording
========================================================

A recording of Budapest (every 2 m, 0.2 m of noise) with twelve pairs of
neighbouring points swapped, as a logger that mixes up timestamps writes them.
``detect_corrupted_point_order`` reports the points where the direction turns
back sharper than ``sus_angle``; ``repair_corrupted_point_order`` removes points
until no such turn is left.
"""

import matplotlib.pyplot as plt
from tracks import recording
from trajex import Path2D

recorded = Path2D(recording("Budapest", spacing=2.0, noise=0.2, swaps=12, seed=3))
suspicious = recorded.detect_corrupted_point_order()
repaired = recorded.repair_corrupted_point_order()
print(f"suspicious points: {suspicious}")
print(f"{len(recorded.x)} points recorded, {len(repaired.x)} after the repair")

points = recorded.points_np
fig, axes = plt.subplots(1, 3, figsize=(12, 4.4))
for ax, index in zip(axes, suspicious[::len(suspicious) // 3 or 1]):
    ax.plot(*points.T, "o-", ms=4, lw=1, color="0.6", label="recorded order")
    ax.plot(*repaired.points_np.T, "-", lw=2, color="tab:blue", label="repaired")
    ax.plot(*points[suspicious].T, "x", ms=9, mew=2, color="tab:red", label="detected")
    ax.set(xlim=(points[index, 0] - 8, points[index, 0] + 8), ylim=(points[index, 1] - 8, points[index, 1] + 8),
           aspect="equal", xlabel="x (m)", ylabel="y (m)", title=f"around point {index}")
axes[0].legend(fontsize=8)
fig.tight_layout()
plt.show()
