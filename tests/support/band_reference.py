"""The elastic band as a sparse conic problem for Clarabel, an independent solver.

Variables x_0..x_(n-1), y_0..y_(n-1), then (orthogonal bounds) one offset t_i
per interior point. Objective: the sum of squared second differences of x and
of y, as 1/2 v'Pv with q = 0. Rows of A: the four end-point equalities, the
orthogonal equalities, then the inequalities (upper side before lower side),
for a zero cone followed by a non-negative cone.
"""

import clarabel
import numpy as np
import scipy.sparse as sp

# Clarabel's defaults except for these.
LOOSE = dict(
    max_iter=1000,
    tol_gap_abs=1e-4,
    tol_gap_rel=1e-4,
    tol_feas=1e-4,
    iterative_refinement_reltol=1e-4,
    iterative_refinement_abstol=1e-4,
)
# The same problem solved far more accurately, to tell solver error from ours.
TIGHT = dict(LOOSE, tol_gap_abs=1e-12, tol_gap_rel=1e-12, tol_feas=1e-12,
             iterative_refinement_reltol=1e-13, iterative_refinement_abstol=1e-12)


def conic_problem(points, d, orthogonal):
    """(P, q, A, b, cones) of the elastic band on `points` (n >= 3)."""
    xy = np.asarray(points, dtype=float)
    n = len(xy)
    m = n - 2
    X, Y = xy[:, 0], xy[:, 1]
    D = sp.diags([np.ones(m), -2.0 * np.ones(m), np.ones(m)], [0, 1, 2], shape=(m, n))
    Q = 2.0 * (D.T @ D)
    nt = m if orthogonal else 0
    nv = 2 * n + nt
    P = sp.block_diag([Q, Q, sp.csc_matrix((nt, nt))], format="csc")
    i = np.arange(1, n - 1)
    rows, cols, vals = [0, 1, 2, 3], [0, n, n - 1, 2 * n - 1], [1.0] * 4
    b_eq = [X[0], Y[0], X[-1], Y[-1]]
    if orthogonal:
        theta = np.arctan2(Y[2:] - Y[:-2], X[2:] - X[:-2])
        t = 2 * n + i - 1
        rx = 4 + 2 * (i - 1)
        ry = rx + 1
        # X_i + (sin * d) t_i - x_i = 0 and Y_i + (cos * -d) t_i - y_i = 0
        rows += [*rx, *rx, *ry, *ry]
        cols += [*t, *i, *t, *(n + i)]
        vals += [*(np.sin(theta) * d), *(-np.ones(m)), *(np.cos(theta) * -d), *(-np.ones(m))]
        b_eq += list(np.column_stack([-X[1:-1], -Y[1:-1]]).ravel())
        n_eq = 4 + 2 * m
        r0 = n_eq + 2 * (i - 1)
        rows += [*r0, *(r0 + 1)]
        cols += [*t, *t]
        vals += [1.0] * m + [-1.0] * m
        b_in = np.ones(2 * m)
    else:
        n_eq = 4
        r0 = n_eq + 4 * (i - 1)
        rows += [*r0, *(r0 + 1), *(r0 + 2), *(r0 + 3)]
        cols += [*i, *i, *(n + i), *(n + i)]
        vals += ([1.0] * m + [-1.0] * m) * 2
        b_in = np.column_stack([X[1:-1] + d, d - X[1:-1], Y[1:-1] + d, d - Y[1:-1]]).ravel()
    b = np.concatenate([b_eq, b_in])
    A = sp.csc_matrix((vals, (rows, cols)), shape=(len(b), nv))
    cones = [clarabel.ZeroConeT(n_eq), clarabel.NonnegativeConeT(len(b) - n_eq)]
    return P, np.zeros(nv), A, b, cones


def clarabel_solve(problem, n, options=LOOSE):
    """The n points of Clarabel's solution, or None unless it reports solved."""
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    for key, value in options.items():
        setattr(settings, key, value)
    solution = clarabel.DefaultSolver(*problem, settings).solve()
    if solution.status != clarabel.SolverStatus.Solved:
        return None
    v = np.asarray(solution.x)
    return np.column_stack([v[:n], v[n : 2 * n]])


def bending(points):
    """The objective: sum of squared second differences of x and of y."""
    xy = np.asarray(points, dtype=float)
    return float((np.diff(xy, 2, axis=0) ** 2).sum())
