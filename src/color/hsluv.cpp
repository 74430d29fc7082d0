// HSLuv coordinates, distances and the nearest basic colour of a palette
// entry.
//
// The HSLuv conversion follows the HSLuv reference implementation
// (https://www.hsluv.org/): its matrices, kappa and epsilon, its cut-offs and
// its gamut bounds. This file is therefore under that work's copyright too,
// and both are released under the MIT (Expat) licence:
//
// Copyright (c) 2026-2027 the ifreport developers
// Copyright (c) 2012-2022 Alexei Boronine
//
// Permission is hereby granted, free of charge, to any person obtaining a copy
// of this software and associated documentation files (the "Software"), to deal
// in the Software without restriction, including without limitation the rights
// to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
// copies of the Software, and to permit persons to whom the Software is
// furnished to do so, subject to the following conditions:
//
// The above copyright notice and this permission notice shall be included in all
// copies or substantial portions of the Software.
//
// THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
// IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
// FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
// AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
// LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
// OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
// SOFTWARE.
#include <cmath>
#include <limits>

#include "internal.h"

namespace ifreport {

namespace {

// sRGB (D65) to XYZ and back, as in the HSLuv reference.
constexpr double kToXyz[3][3] = {
    {0.41239079926595948, 0.35758433938387796, 0.18048078840183429},
    {0.21263900587151036, 0.71516867876775593, 0.072192315360733715},
    {0.019330818715591851, 0.11919477979462599, 0.95053215224966058},
};
constexpr double kFromXyz[3][3] = {
    {3.240969941904521, -1.537383177570093, -0.498610760293},
    {-0.96924363628087, 1.87596750150772, 0.041555057407175},
    {0.055630079696993, -0.20397695888897, 1.056971514242878},
};
constexpr double kWhiteX = 0.95045592705167;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.089057750759878;
constexpr double kWhiteDivider = kWhiteX + 15.0 * kWhiteY + 3.0 * kWhiteZ;
constexpr double kWhiteU = 4.0 * kWhiteX / kWhiteDivider;
constexpr double kWhiteV = 9.0 * kWhiteY / kWhiteDivider;
constexpr double kKappa = 903.2962962;
constexpr double kEpsilon = 0.0088564516;
constexpr double kAxisTolerance = 0.0001;
constexpr double kPi = 3.14159265358979323846;

double toLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Longest chroma that stays inside sRGB at lightness l (0..100) and hue h.
double maxChroma(double l, double hueDegrees) {
  const double sub1 = std::pow(l + 16.0, 3.0) / 1560896.0;
  const double sub2 = sub1 > kEpsilon ? sub1 : l / kKappa;
  const double hue = hueDegrees / 360.0 * 2.0 * kPi;
  double best = std::numeric_limits<double>::max();
  for (const auto& [m1, m2, m3] : kFromXyz) {
    for (int t = 0; t < 2; ++t) {
      const double top1 = (284517.0 * m1 - 94839.0 * m3) * sub2;
      const double top2 =
          (838422.0 * m3 + 769860.0 * m2 + 731718.0 * m1) * l * sub2 - 769860.0 * t * l;
      const double bottom = (632260.0 * m3 - 126452.0 * m2) * sub2 + 126452.0 * t;
      const double slope = top1 / bottom;
      const double intercept = top2 / bottom;
      const double length = intercept / (std::sin(hue) - slope * std::cos(hue));
      if (length >= 0.0 && length < best) best = length;
    }
  }
  return best;
}

double clampUnit(double v) {
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

}  // namespace

Hsluv toHsluv(Rgb color) {
  const double linear[3] = {toLinear(color.r), toLinear(color.g), toLinear(color.b)};
  double xyz[3];
  for (int i = 0; i < 3; ++i) {
    xyz[i] = kToXyz[i][0] * linear[0] + kToXyz[i][1] * linear[1] + kToXyz[i][2] * linear[2];
  }
  const double x = xyz[0];
  const double y = xyz[1];
  const double z = xyz[2];

  const double l =
      y / kWhiteY <= kEpsilon ? y / kWhiteY * kKappa : 116.0 * std::cbrt(y / kWhiteY) - 16.0;
  if (l == 0.0) return {0.0, 0.0, 0.0};
  const double divider = x + 15.0 * y + 3.0 * z;
  const double u = 13.0 * l * (4.0 * x / divider - kWhiteU);
  const double v = 13.0 * l * (9.0 * y / divider - kWhiteV);

  double hue = 0.0;
  if (std::fabs(v / 100.0 - u / 100.0) > kAxisTolerance && std::fabs(u / 100.0) > kAxisTolerance) {
    hue = std::atan2(v, u) * 180.0 / kPi;
    if (hue < 0.0) hue += 360.0;
  }
  const double chroma = std::sqrt(u * u + v * v);

  double saturation;
  double lightness = l;
  if (l > 99.9999999) {
    saturation = 0.0;
    lightness = 100.0;
  } else if (l < 1e-8) {
    saturation = 0.0;
    lightness = 0.0;
  } else {
    saturation = chroma / maxChroma(l, hue) * 100.0;
  }
  return {hue, clampUnit(saturation / 100.0), clampUnit(lightness / 100.0)};
}

double hsluvDistance(const Rgb& a, const Rgb& b) {
  const Hsluv p = toHsluv(a);
  const Hsluv q = toHsluv(b);
  const double dh = (p.h - q.h) / 100.0;
  const double ds = p.s - q.s;
  const double dl = p.l - q.l;
  return std::sqrt(dh * dh + ds * ds + dl * dl);
}

int nearestBasicColor(int n) {
  const Rgb color = paletteRgb(n);
  double best = std::numeric_limits<double>::max();
  int nearest = 0;
  for (int i = 0; i < 16; ++i) {
    const double d = hsluvDistance(color, paletteRgb(i));
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

}  // namespace ifreport
