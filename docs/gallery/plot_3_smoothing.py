"""
Elastic band against Chaikin
============================

A noisy recording (1 m apart, 0.3 m of noise) of a hairpin at Spielberg. The
elastic band moves every interior point at most ``max_deviation`` from where it
was recorded and straightens the rest; Chaikin's corner cutting doubles the
points at each iteration and keeps every wiggle, only rounder.
"""

import matplotlib.pyplot as plt
import numpy as np
from tracks import recording
from trajex import ElasticBandMethod, Path2D

recorded = Path2D(recording("Spielberg", spacing=1.0, noise=0.3))
band = recorded.smoothed_path_elastic_band(0.5, ElasticBandMethod.SquareBounds)
chaikin = recorded.smoothed_path_chaikin(3)
print(f"recorded {len(recorded.x)} points, elastic band {len(band.x)}, Chaikin(3) {len(chaikin.x)}")

corner = recorded.points_np[int(np.argmax(np.abs(band.curvature_np)))]
fig, ax = plt.subplots(figsize=(7, 6))
ax.plot(*recorded.points_np.T, ".", ms=4, color="0.5", label="recorded (0.3 m noise)")
ax.plot(*chaikin.points_np.T, lw=1.0, color="tab:orange", label="smoothed_path_chaikin(3)")
ax.plot(*band.points_np.T, lw=1.8, color="tab:blue", label="smoothed_path_elastic_band(0.5, SquareBounds)")
ax.set(xlim=(corner[0] - 35, corner[0] + 35), ylim=(corner[1] - 30, corner[1] + 30), aspect="equal",
       xlabel="x (m)", ylabel="y (m)", title="the tightest corner of Spielberg, 70 m x 60 m")
ax.legend(fontsize=8, loc="upper left")
plt.show()
