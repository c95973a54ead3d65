#include "commandsets/PolySpl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/Exceptions.h"

namespace {

bool AllFinite(const TDoubleArray& v) {
  return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
}

// Elimination without pivoting; the not-a-knot system of ascending points
// is strictly diagonally dominant, so a zero pivot only comes from values
// beyond the range of a double.  sub[0] and sup[last] are not used.
void SolveTridiagonal(TDoubleArray& sub, TDoubleArray& diag, TDoubleArray& sup, TDoubleArray& rhs, TDoubleArray& out) {
  const size_t m = diag.size();
  for (size_t i = 1; i < m; ++i) {
    if (diag[i - 1] == 0.0) throw Exception("Spline: singular system");
    const double q = sub[i] / diag[i - 1];
    diag[i] -= q * sup[i - 1];
    rhs[i] -= q * rhs[i - 1];
  }
  if (diag[m - 1] == 0.0) throw Exception("Spline: singular system");
  out[m - 1] = rhs[m - 1] / diag[m - 1];
  for (size_t i = m - 1; i-- > 0;) out[i] = (rhs[i] - sup[i] * out[i + 1]) / diag[i];
}

}  // namespace

T_PolySpline::T_PolySpline(const TArr2D& PQ, int n) {
  const size_t points = std::min(PQ.size(), static_cast<size_t>(std::max(n, 0)));
  x.resize(points);
  y.resize(points);
  for (size_t k = 0; k < points; ++k) {
    x[k] = PQ[k].x;
    y[k] = PQ[k].y;
  }
  this->n = points > 0 ? static_cast<int>(points) - 1 : 0;
  Size = static_cast<int>(points * sizeof(double));
  h.assign(points, 0.0);
  a.assign(points, 0.0);
  b.assign(points, 0.0);
  c.assign(points, 0.0);
  d.assign(points, 0.0);
  if (points < 3) return;

  if (!AllFinite(x) || !AllFinite(y)) throw Exception("Spline: a point is not finite");
  for (size_t k = 0; k + 1 < points; ++k) {
    if (!(x[k + 1] > x[k])) throw Exception("Spline: positions not strictly ascending");
  }
  SplineCoefficients();
  if (!AllFinite(h) || !AllFinite(a) || !AllFinite(b) || !AllFinite(c) || !AllFinite(d))
    throw Exception("Spline: the points give no finite curve");
}

void T_PolySpline::SplineCoefficients() {
  const int N = n;
  for (int k = 0; k < N; ++k) h[k] = x[k + 1] - x[k];
  auto r = [&](int k) { return 3.0 * ((y[k + 1] - y[k]) / h[k] - (y[k] - y[k - 1]) / h[k - 1]); };

  if (N == 2) {
    // Three points: the parabola through them.
    c[1] = r(1) / (3.0 * (h[0] + h[1]));
    c[0] = c[1];
    c[2] = c[1];
  } else {
    // Unknowns c[1] .. c[N-1] as rows 0 .. N-2; the not-a-knot ends folded
    // into the first and the last row.
    const size_t m = static_cast<size_t>(N - 1);
    TDoubleArray sub(m, 0.0), diag(m, 0.0), sup(m, 0.0), rhs(m, 0.0), sol(m, 0.0);
    for (int k = 1; k <= N - 1; ++k) {
      const size_t i = static_cast<size_t>(k - 1);
      sub[i] = h[k - 1];
      diag[i] = 2.0 * (h[k - 1] + h[k]);
      sup[i] = h[k];
      rhs[i] = r(k);
    }
    diag[0] = h[0] + 2.0 * h[1];
    sup[0] = h[1] - h[0];
    rhs[0] = r(1) * h[1] / (h[0] + h[1]);
    sub[m - 1] = h[N - 2] - h[N - 1];
    diag[m - 1] = 2.0 * h[N - 2] + h[N - 1];
    rhs[m - 1] = r(N - 1) * h[N - 2] / (h[N - 2] + h[N - 1]);
    SolveTridiagonal(sub, diag, sup, rhs, sol);
    for (size_t i = 0; i < m; ++i) c[i + 1] = sol[i];
    c[0] = c[1] + h[0] * (c[1] - c[2]) / h[1];
    c[N] = c[N - 1] + h[N - 1] * (c[N - 1] - c[N - 2]) / h[N - 2];
  }

  for (int k = 0; k < N; ++k) {
    a[k] = y[k];
    b[k] = (y[k + 1] - y[k]) / h[k] - h[k] * (c[k + 1] + 2.0 * c[k]) / 3.0;
    d[k] = (c[k + 1] - c[k]) / (3.0 * h[k]);
  }
  a[N] = y[N];
}

double T_PolySpline::EvalSpline(double x0) const {
  // Bisection for the interval: an inner abscissa starts its own interval,
  // the last one belongs to the last interval.
  int lo = 0, hi = n, mid = n / 2;
  while (mid != lo) {
    if (x[mid] > x0)
      hi = mid;
    else
      lo = mid;
    mid = (lo + hi) / 2;
  }
  const double t = x0 - x[lo];
  return ((d[lo] * t + c[lo]) * t + b[lo]) * t + a[lo];
}

bool T_PolySpline::GetSplVal(double x0, double& y0) const {
  if (x.size() < 3) return false;
  if (!(x0 >= x.front() && x0 <= x.back())) return false;
  y0 = EvalSpline(x0);
  return true;
}
