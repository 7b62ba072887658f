"""
Projection and sub-paths
========================

Points beside Zandvoort's centre line are projected onto it:
``path_length_from_point`` gives the path length to the foot of each point
(drawn as a dashed line to it), ``index_from_point`` the segment that holds it.
``sub_path`` cuts the piece between two of the points out of the path, with
both ends on their feet.
"""

import matplotlib.pyplot as plt
import numpy as np
from tracks import centre_line
from trajex import Path2D

track = Path2D(centre_line("Zandvoort"))
# Four points beside the track, 12 to 15 m off it, in the order of travel.
queries = track.points_from_frenet_np([[500.0, 15.0], [1400.0, -12.0], [2600.0, 15.0], [3600.0, -12.0]])
for query in queries:
    s = track.path_length_from_point(query)
    print(f"{np.round(query, 1)}: segment {track.index_from_point(query)}, {s:.1f} m along the track")
along = np.array([track.path_length_from_point(q) for q in queries])
feet = track.points_from_frenet_np(np.column_stack([along, np.zeros(len(along))]))
piece = track.sub_path(queries[1], queries[2])

fig, ax = plt.subplots(figsize=(8, 6.5))
ax.plot(*track.points_np.T, lw=1, color="0.5", label="Zandvoort centre line")
ax.plot(*piece.points_np.T, lw=4, alpha=0.6, color="tab:green", label="sub_path(second, third)")
for query, foot, s in zip(queries, feet, along):
    ax.plot(*np.array([query, foot]).T, "--", color="tab:red", lw=1)
    ax.annotate(f"s = {s:.0f} m", query, textcoords="offset points", xytext=(6, 6), fontsize=8)
ax.plot(*queries.T, "o", color="tab:red", label="query points")
ax.plot(*feet.T, "k.", ms=8, label="their feet on the path")
ax.set(aspect="equal", xlabel="x (m)", ylabel="y (m)", title="projection of points and a sub-path")
ax.legend(fontsize=8, loc="lower right")
plt.show()
