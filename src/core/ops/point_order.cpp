#include "core/ops/point_order.h"

#include <algorithm>
#include <cmath>

#include "core/numeric/blocks.h"
#include "core/numeric/memory.h"

namespace trajex {
namespace {

constexpr double pi_rounded = 3.141592653589793;
constexpr double two_pi_rounded = 6.283185307179586;

// Direction of the step p -> q.
inline double direction(const Vec2& p, const Vec2& q) { return std::atan2(q[1] - p[1], q[0] - p[0]); }

// The turn between two step directions, folded into [0, pi].
inline double turn(double a1, double a2) {
    const double d = std::fabs(a2 - a1);
    return d <= pi_rounded ? d : std::fabs(two_pi_rounded - d);
}

// Pre-tests rule a turn out without atan2 when the exact angle between the
// two steps is provably below sus_angle by more than the rounding of the
// specified arithmetic. A cheap one runs over every point, a finer one only
// where the cheap one fails.
//
// Let u = (dx1, dy1) and v = (dx2, dy2) be the rounded step differences that
// direction() takes, theta in [0, pi] the exact angle between them,
// D = dx1*dx2 + dy1*dy2 and M = |u||v| exactly; U = 2^-53, e = 2^-1075 (half
// the smallest subnormal). Rounding to nearest gives |fl(x) - x| <= U|x| + e
// (and <= U|fl(x)| + e); a sum that is subnormal is exact.
//
// 1. The computed turn is within 2^-38 of theta. The C library's atan2 is
//    within an ulp or two (about 1e-15) of the exact direction; allow
//    E = 2^-40. Take b1, b2 in [-pi, pi] the exact directions (at the +-pi cut
//    atan2 picks a side; either is a valid b) and B = |b2 - b1|, so
//    theta = min(B, 2pi - B). The rounded difference d is within
//    2E + 2^-51 of B, pi_rounded and two_pi_rounded are within 2^-51 of pi and 2pi, the last
//    subtraction rounds by at most 2^-52. Where the fold takes the branch the
//    exact B would, the turn is within 2E + 2^-49 of theta; where it takes
//    the other, B and d lie within 2E + 2^-51 of pi, and so do theta and the
//    turn.
// 2. Cheap test: s = fl(fl(P) + fl(Q)) with P = dx1*dx2, Q = dy1*dy2 is
//    within 3U(|p| + |q|) + 2e of D (p, q the rounded products). The bound
//    fl(fl(2^-50 fl(|p| + |q|)) + 2^-1072) is at least
//    (8U(1 - U)(|p| + |q|) + 7e)(1 - U), above that error, so s above it
//    means D > 0: theta < pi/2, and the turn is below pi/2 + 2^-38 <
//    acute_bound <= sus_angle. NaN or infinity make the comparison false
//    (inf > inf is false); a zero-length step gives s = 0, never above.
// 3. Fine test: it passing implies D > kM with k >= cos(phi). Here
//    |s - D| <= 4U M + 3e, since |P| + |Q| <= M (Cauchy-Schwarz). The norms
//    n1 = fl(fl(dx1^2) + fl(dy1^2)) and n2 are within 3U of the exact ones
//    when they lie in [2^-500, 2^500] (a subnormal square adds at most e, far
//    below U n1), so m = fl(sqrt(fl(n1 n2))) = M(1 + mu), |mu| <= 4U, without
//    overflow. With |k| <= 1, fl(k m) >= kM - 5.1U M, fl(2^-48 m) = 32U m
//    exactly, so t = fl(fl(k m) + fl(2^-48 m)) >= kM + 25U M, and s > t gives
//    D > t - 4U M - 3e > kM (M >= 2^-500 dwarfs e). Outside that range, or
//    with a NaN or infinity, the test fails and the turn is computed.
//    D > kM >= cos(phi) M means cos(theta) > cos(phi), so theta < phi, with
//    phi in [pi/2, pi] where cosine decreases. For phi = min(sus_angle -
//    2^-30, pi_rounded) either phi <= sus_angle - 2^-31 (that subtraction rounds by
//    far less) and the turn is below phi + 2^-38 < sus_angle, or phi = pi_rounded
//    and the turn is below pi_rounded + 2^-38 <= sus_angle. k = fl(cos(phi)) + 2^-40,
//    rounded, is at least cos(phi): cos is within an ulp, 2^-52.
// So a turn either test rules out cannot reach sus_angle.
constexpr double acute_bound = 1.5708;  // above pi/2 by far more than 2^-38

// 0.0 where the cheap test rules the turn out, 1.0 where it cannot; a double,
// so that a pass over many points vectorises.
inline double maybe_sharp(double dx1, double dy1, double dx2, double dy2) {
    const double p = dx1 * dx2;
    const double q = dy1 * dy2;
    return p + q > 0x1p-50 * (std::fabs(p) + std::fabs(q)) + 0x1p-1072 ? 0.0 : 1.0;
}

// The k of the fine test, for a sus_angle >= acute_bound.
inline double cos_bound(double sus_angle) {
    const double phi = std::min(sus_angle - 0x1p-30, pi_rounded);
    return std::cos(phi) + 0x1p-40;
}

// The fine test: true where the turn is ruled out.
inline bool surely_below(const Vec2& a, const Vec2& b, const Vec2& c, double k) {
    const double dx1 = b[0] - a[0], dy1 = b[1] - a[1];
    const double dx2 = c[0] - b[0], dy2 = c[1] - b[1];
    const double n1 = dx1 * dx1 + dy1 * dy1;
    const double n2 = dx2 * dx2 + dy2 * dy2;
    if (!(n1 >= 0x1p-500 && n1 <= 0x1p500 && n2 >= 0x1p-500 && n2 <= 0x1p500)) return false;
    const double m = std::sqrt(n1 * n2);
    return dx1 * dx2 + dy1 * dy2 > k * m + 0x1p-48 * m;
}

// Calls report(j) for every interior j whose turn reaches sus_angle, in
// ascending order. Each step's direction is computed at most once; with
// sus_angle >= acute_bound only those of turns the pre-test cannot rule out.
template <class Report>
void detect(const Vec2* p, size_t n, double sus_angle, Report&& report) {
    if (n < 3) return;
    // Direction of the step from point `from` to from + 1, kept for the next
    // point (for which it is the incoming step).
    size_t from = 0;
    double cached = 0.0;
    bool have = false;
    auto exact = [&](size_t j) {
        const double a1 = have && from == j - 1 ? cached : direction(p[j - 1], p[j]);
        const double a2 = direction(p[j], p[j + 1]);
        from = j;
        cached = a2;
        have = true;
        if (turn(a1, a2) >= sus_angle) report(j);
    };
    if (!(sus_angle >= acute_bound)) {
        for (size_t j = 1; j + 1 < n; ++j) exact(j);
        return;
    }
    // Blocks: a branch-free pass marks the turns that might qualify, then
    // only those are computed.
    double maybe[screen_block];
    const double k = cos_bound(sus_angle);
    for (size_t start = 1; start + 1 < n; start += screen_block) {
        const size_t count = std::min(screen_block, n - 1 - start);
        const Vec2* a = p + start - 1;
        const Vec2* b = a + 1;
        const Vec2* c = a + 2;
        for (size_t i = 0; i < count; ++i)
            maybe[i] = maybe_sharp(b[i][0] - a[i][0], b[i][1] - a[i][1], c[i][0] - b[i][0],
                                   c[i][1] - b[i][1]);
        for (size_t i = 0; i < count; ++i)
            if (maybe[i] != 0.0 && !surely_below(a[i], b[i], c[i], k)) exact(start + i);
    }
}

// The entries of v except those at `drop` (ascending, unique), copied in runs.
template <class T>
std::vector<T> without(const std::vector<T>& v, const std::vector<size_t>& drop) {
    std::vector<T> out;
    reserve_large(out, v.size() - std::min(v.size(), drop.size()));
    size_t begin = 0;
    for (size_t t : drop) {
        if (t >= v.size()) break;
        out.insert(out.end(), v.begin() + begin, v.begin() + t);
        begin = t + 1;
    }
    if (begin < v.size()) out.insert(out.end(), v.begin() + begin, v.end());
    return out;
}

}  // namespace

std::vector<size_t> detect_corrupted_point_order(const Path2D& path, double sus_angle) {
    std::vector<size_t> out;
    detect(path.points.data(), path.points.size(), sus_angle, [&](size_t j) { out.push_back(j); });
    return out;
}

bool order_is_sound(const Vec2* points, size_t n, double sus_angle) {
    bool sound = true;
    detect(points, n, sus_angle, [&](size_t) { sound = false; });
    return sound;
}

// Removing a point changes only the turns of its surviving neighbours: every
// other turn is made of the same three points as before, and was not reported
// (or its point would be gone). So after the first pass only those neighbours
// are checked again; the survivors are kept in a linked list until the end,
// where every array is compacted once. The points removed, and so the result,
// are those of detecting over the whole shortened path in every pass.
namespace {

// The survivors of a repair as a doubly linked list over the indices, in the
// named steps of one pass.
class Survivors {
public:
    Survivors(const std::vector<Vec2>& p, double sus_angle) : p_(p), n_(p.size()), sus_angle_(sus_angle) {
        reserve_large(links_, n_);
        for (size_t i = 0; i < n_; ++i) links_.push_back({i - 1, i + 1});  // 0's prev is never read
    }

    // Removes `found` (ascending), appending it to `removed`; then the turns
    // that changed, as the new `found`.
    void pass(std::vector<size_t>& found, std::vector<size_t>& removed) {
        unlink(found, removed);
        neighbours();
        recheck(found);
    }

private:
    struct Link {
        size_t prev, next;
    };

    // Unlinks in ascending order: the prev of t is then always a survivor.
    void unlink(const std::vector<size_t>& found, std::vector<size_t>& removed) {
        left_.clear();
        for (size_t t : found) {
            const size_t l = links_[t].prev, r = links_[t].next;
            links_[l].next = r;
            links_[r].prev = l;
            if (left_.empty() || left_.back() != l) left_.push_back(l);
            removed.push_back(t);
        }
    }

    // The survivors on either side of each removed run, ascending and unique;
    // the first and last points have no turn.
    void neighbours() {
        candidates_.clear();
        for (size_t l : left_) {
            if (l != 0 && (candidates_.empty() || candidates_.back() != l)) candidates_.push_back(l);
            if (links_[l].next != n_ - 1) candidates_.push_back(links_[l].next);
        }
    }

    void recheck(std::vector<size_t>& found) const {
        found.clear();
        size_t from = n_;  // start of the step whose direction is cached
        double cached = 0.0;
        for (size_t c : candidates_) {
            const Link& at = links_[c];
            const double a1 = from == at.prev ? cached : direction(p_[at.prev], p_[c]);
            const double a2 = direction(p_[c], p_[at.next]);
            from = c;
            cached = a2;
            if (turn(a1, a2) >= sus_angle_) found.push_back(c);
        }
    }

    const std::vector<Vec2>& p_;
    size_t n_;
    double sus_angle_;
    std::vector<Link> links_;
    std::vector<size_t> left_, candidates_;
};

}  // namespace

Path2D repair_corrupted_point_order(const Path2D& path, double sus_angle) {
    const std::vector<Vec2>& p = path.points;
    std::vector<size_t> found = detect_corrupted_point_order(path, sus_angle);
    std::vector<size_t> removed;
    if (!found.empty()) {
        Survivors survivors(p, sus_angle);
        while (!found.empty()) survivors.pass(found, removed);
        std::sort(removed.begin(), removed.end());
    }
    Path2D repaired;
    repaired.points = without(p, removed);
    repaired.x = without(path.x, removed);
    repaired.y = without(path.y, removed);
    repaired.associated_values.reserve(path.associated_values.size());
    for (const auto& series : path.associated_values)
        repaired.associated_values.push_back(without(series, removed));
    return repaired;
}

}  // namespace trajex
