// The light of the sun and the sky on the instrument's diffuser, as the
// simulated box's photomultiplier sees it through the monochromator: a cheap
// model with the features an analysis of real spectra looks for.
//
//   signal(λ, θ) = k · F(λ) · S(λ) · cos θ · exp(−m_O3(θ) τ_O3(λ) − m(θ) f τ_R(λ))
//
// - F(λ): the extraterrestrial irradiance's rise through the UV, smooth (a
//   log-linear fit, about a factor 5 from 290 to 400 nm, then 0.4 % a nm).
// - S(λ): the strong solar absorption lines of the UV as Gaussian dips of
//   about the monochromator's bandpass (Ca II K and H at 393.4 and 396.8 nm,
//   the Fe and Mg blends near 358, 344, 336, 302 and 285 nm and others),
//   with depths as they appear at 1 nm resolution.
// - τ_O3(λ) = σ(λ) · column: the ozone cross-section through the Huggins
//   band falls about tenfold every 17 nm (σ ≈ 3.4e-19 cm² at 300 nm, 1e-21
//   at 340 nm); a column of 300 Dobson units (8.07e18 molecules/cm²). Its
//   air mass is that of a thin layer at 22 km, so the cut-off moves to longer
//   wavelengths as the zenith angle θ grows.
// - τ_R(λ): Rayleigh scattering of a clear sea-level sky (the usual λ^−4
//   fit, 1.2 at 300 nm); f = 0.5, since about half the scattered light still
//   reaches the diffuser as sky light.
// - m(θ): the air mass of the plane-parallel atmosphere, with the usual
//   correction near the horizon.
// k sets the signal at 3 V for an overhead sun at 400 nm, inside the
// converters' range at the default gains. Figures are rounded textbook
// values; the model aims at the right shape, not at the last per cent.
#pragma once

#include <cmath>

namespace uv {

struct SolarSkyConfig {
  double ozoneDobson = 300.0;
  double peakVolts = 3.0;
};

// What depends on the wavelength alone: k F(λ) S(λ), and the two optical
// depths. The box keeps it per grating position.
struct SkyAtWavelength {
  double base = 0;
  double ozoneDepth = 0;
  double rayleighDepth = 0;
};
SkyAtWavelength SolarSkyAt(const SolarSkyConfig& config, double lambdaNm);

// What depends on the sun alone. Below the horizon cosZenith is 0.
struct SunPath {
  double cosZenith = 0;
  double airMass = 0;
  double ozoneAirMass = 0;
};
SunPath SunPathAt(double zenithDeg);

// The photomultiplier's volts: one exponential a call.
inline double SolarSkyVolts(const SkyAtWavelength& at, const SunPath& sun) {
  if (!(sun.cosZenith > 0)) return 0.0;
  return at.base * sun.cosZenith *
         std::exp(-sun.ozoneAirMass * at.ozoneDepth - sun.airMass * 0.5 * at.rayleighDepth);
}

}  // namespace uv
