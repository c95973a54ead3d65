// Cubic interpolating splines with not-a-knot ends: the smooth curves of the
// spline position correction.  A spline is built once over its points and
// then only evaluated, between its first and last abscissa.
#pragma once
#include <vector>

#include "common/VStdDef.h"

using TDoubleArray = std::vector<double>;
// One point (x, y) per entry.
using TArr2D = std::vector<TDV2>;

class T_PolySpline {
 public:
  // The spline through the first n points of PQ (n is clamped to PQ's
  // size).  With fewer than 3 points the spline has no value anywhere.
  // Raises Exception for abscissae that are not strictly ascending, for a
  // value that is not finite, and for points whose curve has coefficients
  // beyond the range of a double: no such table is ever evaluated.
  T_PolySpline(const TArr2D& PQ, int n);

  // True and y0 := the spline's value at x0 when x0 lies between the first
  // and the last abscissa, both included; false (y0 untouched) otherwise.
  bool GetSplVal(double x0, double& y0) const;

  int n = 0;     // number of intervals (points - 1)
  int Size = 0;  // bytes of one array (8 per point)
  TDoubleArray x, y;
  TDoubleArray h;  // interval widths
  // On interval k, with t = position - x[k]: a[k] + b[k]·t + c[k]·t² + d[k]·t³.
  TDoubleArray a, b, c, d;

 private:
  void SplineCoefficients();
  double EvalSpline(double x0) const;
};
