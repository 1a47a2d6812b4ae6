#include "sim/SolarSky.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace uv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMoleculesPerDobson = 2.687e16;  // per cm²

// Line centre (nm), depth at 1 nm resolution (fraction), width (sigma, nm).
struct Line {
  double centre, depth, width;
};
constexpr std::array<Line, 12> kLines = {{
    {285.2, 0.45, 0.5},  // Mg I
    {302.1, 0.30, 0.6},  // Fe I blend
    {309.9, 0.20, 0.6},  // Fe I / Ni I
    {317.0, 0.15, 0.6},
    {336.1, 0.25, 0.8},  // Ti II / Fe I
    {344.1, 0.35, 0.7},  // Fe I
    {349.1, 0.15, 0.6},
    {358.1, 0.40, 0.8},  // Fe I blend
    {373.7, 0.30, 0.8},  // Fe I
    {382.0, 0.30, 1.0},  // Fe I / Mg I
    {393.4, 0.70, 0.9},  // Ca II K
    {396.8, 0.65, 0.9},  // Ca II H
}};

double Lines(double lambda) {
  double s = 1.0;
  for (const Line& l : kLines) {
    const double x = (lambda - l.centre) / l.width;
    if (x > -6.0 && x < 6.0) s *= 1.0 - l.depth * std::exp(-0.5 * x * x);
  }
  return s;
}

// The extraterrestrial rise: about ×5 from 290 to 400 nm, and a gentle one
// of 0.4 % a nanometre above, where the visible's plateau begins.
double Extraterrestrial(double lambda) {
  return lambda < 400.0 ? std::exp(0.0146 * (lambda - 400.0)) : 1.0 + 0.004 * (lambda - 400.0);
}

// Ozone cross-section (cm²): log-linear through the Huggins band, held at
// its value at 280 nm below.
double OzoneCrossSection(double lambda) {
  const double l = std::max(lambda, 280.0);
  return 3.4e-19 * std::pow(10.0, -(l - 300.0) / 17.0);
}

double RayleighDepth(double lambda) {
  const double um = lambda / 1000.0;
  const double um2 = um * um;
  return 0.008569 / (um2 * um2) * (1.0 + 0.0113 / um2 + 0.00013 / (um2 * um2));
}

// Kasten and Young's air mass.
double AirMass(double zenithDeg) {
  const double c = std::cos(zenithDeg * kPi / 180.0);
  return 1.0 / (c + 0.50572 * std::pow(96.07995 - zenithDeg, -1.6364));
}

// The slant path through a thin layer at 22 km.
double OzoneAirMass(double zenithDeg) {
  constexpr double kEarthKm = 6371.0, kLayerKm = 22.0;
  const double s = kEarthKm / (kEarthKm + kLayerKm) * std::sin(zenithDeg * kPi / 180.0);
  return 1.0 / std::sqrt(1.0 - s * s);
}

}  // namespace

SkyAtWavelength SolarSkyAt(const SolarSkyConfig& config, double lambdaNm) {
  SkyAtWavelength at;
  if (!std::isfinite(lambdaNm)) return at;
  const double column = config.ozoneDobson * kMoleculesPerDobson;
  // k: peakVolts for an overhead sun at 400 nm.
  const double k =
      config.peakVolts / std::exp(-OzoneCrossSection(400.0) * column - 0.5 * RayleighDepth(400.0));
  at.base = k * Extraterrestrial(lambdaNm) * Lines(lambdaNm);
  at.ozoneDepth = OzoneCrossSection(lambdaNm) * column;
  at.rayleighDepth = RayleighDepth(lambdaNm);
  return at;
}

SunPath SunPathAt(double zenithDeg) {
  SunPath path;
  if (!(zenithDeg < 90.0)) return path;
  path.cosZenith = std::cos(zenithDeg * kPi / 180.0);
  path.airMass = AirMass(zenithDeg);
  path.ozoneAirMass = OzoneAirMass(zenithDeg);
  return path;
}

}  // namespace uv
