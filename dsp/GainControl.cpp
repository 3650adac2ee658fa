/*
 * Models potentiometer volume controls, with the resistors and capacitors around them, as
 * recursive filters of order one to three. The setters store component values and mark the bank
 * changed. Update turns the stored values into the numerator and denominator of an analogue
 * transfer function, which design and bilinear convert into coefficients for the bank's active
 * slot. Output and settle hand the bank the callables it needs, Update among them. In each Update,
 * u is the pot resistance below the wiper and v the part above it.
 */
#include "dsp/GainControl.h"

#include <cmath>
#include <numbers>

#include "dsp/Arithmetic.h"
#include "dsp/Rates.h"
#include "dsp/StereoSample.h"

namespace {

using crn::denormal;

using crn::storeChanged;

// Bilinear constant prewarped at 1000 Hz.
inline double prewarpedK(double fs) {
  constexpr double w = 2.0 * std::numbers::pi * 1000.0;
  // On the unit circle (1 - z^-1)/(1 + z^-1) equals j tan(pi f / fs), so this K gives back exactly
  // s = j w at 1000 Hz; other frequencies are slightly warped. At 44100 Hz K is about 88051, just
  // under the plain 2 fs = 88200. The rate must be above 2000 Hz, where the tangent has its pole.
  return w / std::tan(std::numbers::pi * 1000.0 / fs);
}

// Digital coefficients of H(s) = sum b[i] s^i / sum a[i] s^i under s = K (1 - z^-1)/(1 + z^-1),
// normalised by A0: g[j] = Bj/A0 feedforward, c[j] = -Aj/A0 feedback (c[0] unused).
template <int N>
void bilinear(const double (&b)[N + 1], const double (&a)[N + 1], double K, double (&g)[N + 1],
              double (&c)[N + 1]) {
  // Both polynomials are multiplied through by (1 + z^-1)^N, which removes the fractions and
  // leaves the ratio unchanged. Term i then contributes its coefficient times K^i times p, with Ki
  // holding K^i.
  double B[N + 1] = {}, A[N + 1] = {};
  double Ki = 1.0;
  for (int i = 0; i <= N; ++i) {
    // p(z^-1) = (1 - z^-1)^i (1 + z^-1)^(N - i)
    double p[N + 1] = {1.0};
    int len = 1;
    // Each pass multiplies p by one factor in place. j runs downwards so that p[j - 1] is still
    // the old value when it is used. For N = 2, i = 1, p goes from {1, 0, 0} to {1, -1, 0} here
    // and to {1, 0, -1} in the next loop.
    for (int k = 0; k < i; ++k, ++len)
      for (int j = len; j > 0; --j) p[j] -= p[j - 1];
    for (int k = i; k < N; ++k, ++len)
      for (int j = len; j > 0; --j) p[j] += p[j - 1];
    for (int j = 0; j <= N; ++j) {
      B[j] += b[i] * Ki * p[j];
      A[j] += a[i] * Ki * p[j];
    }
    Ki *= K;
  }
  for (int j = 0; j <= N; ++j) {
    // p[0] is 1 for every i, so A[0] is the sum of a[i] K^i; it must not be zero. The feedback
    // signs are flipped here so that the recursion can add all its terms.
    g[j] = denormal(B[j] / A[0]);
    c[j] = denormal(-A[j] / A[0]);
  }
}

// The active bank of network n designed from H(s) = sum b[i] s^i / sum a[i] s^i of order N,
// its history cleared. A network without a g1 field has no x1 term.
template <int N, class Net>
void design(Net& n, const double (&b)[N + 1], const double (&a)[N + 1]) {
  double g[N + 1], c[N + 1];
  bilinear<N>(b, a, prewarpedK(n.fs), g, c);
  // Only the active slot is written; the other one keeps its coefficients and history, so the
  // caller must have chosen the slot before designing.
  const int k = n.bank.active;
  n.c1[k] = c[1];
  n.g0[k] = g[0];
  if constexpr (requires { n.g1; }) n.g1[k] = g[1];
  n.y1[k] = n.x1[k] = 0.0;
  // The constexpr tests keep the higher-order fields from being named for a lower-order network,
  // which therefore need not declare them.
  if constexpr (N >= 2) {
    n.c2[k] = c[2];
    n.g2[k] = g[2];
    n.y2[k] = n.x2[k] = 0.0;
  }
  if constexpr (N >= 3) {
    n.c3[k] = c[3];
    n.g3[k] = g[3];
    n.y3[k] = n.x3[k] = 0.0;
  }
}

// Both banks designed from the constructor's settings; the first Output switches once.
template <class Net>
void initialise(Net& n) {
  // Update designs whichever slot is active, so the indices are swapped between the two calls to
  // fill both. The component values and fs must already be set, which is why constructors call
  // this from the body, after their initialiser lists.
  n.bank.active = 0;
  n.bank.spare = 1;
  n.Update();
  n.bank.active = 1;
  n.bank.spare = 0;
  n.Update();
  n.bank.changed.post();
}

// Ignores an unchanged rate.
template <class Net>
void setRate(Net& n, double fs) {
  if (fs == n.fs.load()) return;
  // The rate is stored before the change is posted, since the design that follows reads it through
  // prewarpedK.
  n.fs = fs;
  n.bank.SetFs(fs);
  n.bank.changed.post();
}

// The two networks with a capacitor across part of the pot share their component set. All values
// are stored before the network is marked changed, so a bank designed meanwhile is followed by one
// with the complete set.
template <class Net>
void setPotCapComponents(Net& n, double r1, double rp, double c, double cp, double rl) {
  n.R1 = r1;
  n.Rp = rp;
  n.C = c;
  n.Cp = cp;
  n.RL = rl;
  n.bank.changed.post();
}

// N must equal the order used in the network's own Update, because the recursion reads the
// coefficients and history that design<N> filled. k is the slot the bank asks for.
template <int N, class Net>
double output(Net& n, double x) {
  return n.bank.output(x,
                       [&n](int k, double v) { return crn::gainControlRecursion<N>(n, k, v); },
                       [&n] { n.Update(); });
}

template <class Net>
bool settleNetwork(Net& n) {
  return n.bank.settle([&n] { n.Update(); });
}

}  // namespace

// ---- GainControl

GainControl::GainControl()
    : gain(0.5), R1(1300.0), C(2.2e-8), Rp(500000.0), RL(500000.0), fs(crn::kStartRate) {
  initialise(*this);
}

void GainControl::SetGain(double v) { storeChanged(gain, crn::bounded(v), bank.changed); }

// All arguments are doubles, so a swapped pair compiles silently; the order differs between the
// networks. The change is posted once, after the last store, and even if no value differs.
void GainControl::SetComponents(double r1, double rp, double c, double rl) {
  R1 = r1;
  Rp = rp;
  C = c;
  RL = rl;
  bank.changed.post();
}

void GainControl::SetFs(double v) { setRate(*this, v); }

void GainControl::Update() {
  const double r1 = R1, c = C, rl = RL, rp = Rp, pos = gain;
  const double u = pos * rp, v = (1.0 - pos) * rp;
  const double b[2] = {0.0, c * rl * u};
  const double a[2] = {rl + u, c * (r1 * rl + r1 * u + rl * u + rl * v + u * v)};
  design<1>(*this, b, a);
}

double GainControl::Output(double x) { return output<1>(*this, x); }
bool GainControl::settle() { return settleNetwork(*this); }

// ---- GainControlPotCap

GainControlPotCap::GainControlPotCap()
    : gain(0.5), R1(1300.0), C(1e-6), Cp(1e-6), Rp(1000000.0), RL(470000.0), fs(crn::kStartRate) {
  initialise(*this);
}

void GainControlPotCap::SetGain(double v) { storeChanged(gain, crn::bounded(v), bank.changed); }

void GainControlPotCap::SetComponents(double r1, double rp, double c, double cp, double rl) {
  setPotCapComponents(*this, r1, rp, c, cp, rl);
}

void GainControlPotCap::SetC(double v) { storeChanged(C, v, bank.changed); }
void GainControlPotCap::SetCp(double v) { storeChanged(Cp, v, bank.changed); }

void GainControlPotCap::SetFs(double v) { setRate(*this, v); }

// Cp lies across v, so v is replaced by v / (1 + s Cp v) and the fractions are cleared. High
// frequencies bypass the upper part: with the constructor's values the gain there is about 0.995,
// against 0.33 without Cp. At gain 1, v is zero and Cp drops out.
void GainControlPotCap::Update() {
  const double r1 = R1, c = C, cp = Cp, rl = RL, rp = Rp, pos = gain;
  const double u = pos * rp, v = (1.0 - pos) * rp;
  const double b[3] = {0.0, c * rl * u, c * cp * rl * u * v};
  const double a[3] = {rl + u, c * (r1 * rl + r1 * u + rl * u + rl * v + u * v) + cp * v * (rl + u),
                       c * cp * v * (r1 * rl + r1 * u + rl * u)};
  design<2>(*this, b, a);
}

double GainControlPotCap::Output(double x) { return output<2>(*this, x); }
bool GainControlPotCap::settle() { return settleNetwork(*this); }

// ---- GainControlGroundedPotCap

GainControlGroundedPotCap::GainControlGroundedPotCap()
    : gain(0.5), R1(1300.0), C(1e-6), Cp(1e-6), Rp(1000000.0), RL(470000.0), fs(crn::kStartRate) {
  initialise(*this);
}

void GainControlGroundedPotCap::SetGain(double v) {
  storeChanged(gain, crn::bounded(v), bank.changed);
}

void GainControlGroundedPotCap::SetComponents(double r1, double rp, double c, double cp,
                                              double rl) {
  setPotCapComponents(*this, r1, rp, c, cp, rl);
}

void GainControlGroundedPotCap::SetC(double v) { storeChanged(C, v, bank.changed); }
void GainControlGroundedPotCap::SetCp(double v) { storeChanged(Cp, v, bank.changed); }

void GainControlGroundedPotCap::SetFs(double v) { setRate(*this, v); }

// Cp lies across u, in parallel with RL, and so shunts high frequencies to ground.
void GainControlGroundedPotCap::Update() {
  const double r1 = R1, c = C, cp = Cp, rl = RL, rp = Rp, pos = gain;
  const double u = pos * rp, v = (1.0 - pos) * rp;
  // With only the s term present, bilinear gives g[1] = 0 and g[2] = -g[0], so no x1 term is
  // needed.
  const double b[3] = {0.0, c * rl * u, 0.0};
  const double a[3] = {rl + u, c * (r1 * rl + r1 * u + rl * u + rl * v + u * v) + cp * rl * u,
                       c * cp * rl * u * (r1 + v)};
  design<2>(*this, b, a);
}

double GainControlGroundedPotCap::Output(double x) { return output<2>(*this, x); }
bool GainControlGroundedPotCap::settle() { return settleNetwork(*this); }

// ---- GainControlSoldano

GainControlSoldano::GainControlSoldano()
    : gain(0.5), R1(1300.0), C(2.2e-8), Cs(4.7e-10), Rs(470000.0), Rp(1000000.0), RL(517000.0),
      fs(crn::kStartRate) {
  initialise(*this);
}

void GainControlSoldano::SetGain(double v) { storeChanged(gain, crn::bounded(v), bank.changed); }

// Rs comes before Cs here, whereas GainControlBoogie::SetComponents takes cs before rs.
void GainControlSoldano::SetComponents(double r1, double rp, double c, double rs, double cs,
                                       double rl) {
  R1 = r1;
  Rp = rp;
  C = c;
  Rs = rs;
  Cs = cs;
  RL = rl;
  bank.changed.post();
}

void GainControlSoldano::SetCs(double v) { storeChanged(Cs, v, bank.changed); }
void GainControlSoldano::SetRs(double v) { storeChanged(Rs, v, bank.changed); }

void GainControlSoldano::SetFs(double v) { setRate(*this, v); }

// Rs with Cs across it sits in series ahead of the pot. P is the s coefficient's resistance sum
// with Rs shorted. With the constructor's values the gain rises from about 0.21, where Cs is still
// open, to 0.34 where it shorts Rs.
void GainControlSoldano::Update() {
  const double r1 = R1, c = C, cs = Cs, rs = Rs, rl = RL, rp = Rp, pos = gain;
  const double u = pos * rp, v = (1.0 - pos) * rp;
  const double P = r1 * rl + r1 * u + rl * u + rl * v + u * v;
  const double b[3] = {0.0, c * rl * u, c * rl * u * cs * rs};
  const double a[3] = {rl + u, c * (P + rs * (rl + u)) + cs * rs * (rl + u), c * cs * rs * P};
  design<2>(*this, b, a);
}

double GainControlSoldano::Output(double x) { return output<2>(*this, x); }
bool GainControlSoldano::settle() { return settleNetwork(*this); }

// ---- GainControlBoogie

GainControlBoogie::GainControlBoogie()
    : gain(0.5), R1(1500.0), C(2e-8), R2(2200000.0), C2(1e-9), Rp(1000000.0), Cs(2e-9),
      Rs(680000.0), RL(470000.0), fs(crn::kStartRate) {
  initialise(*this);
}

void GainControlBoogie::SetGain(double v) { storeChanged(gain, crn::bounded(v), bank.changed); }

void GainControlBoogie::SetComponents(double r1, double rp, double c, double r2, double c2,
                                      double cs, double rs, double rl) {
  R1 = r1;
  Rp = rp;
  C = c;
  R2 = r2;
  C2 = c2;
  Cs = cs;
  Rs = rs;
  RL = rl;
  bank.changed.post();
}

void GainControlBoogie::SetCs(double v) { storeChanged(Cs, v, bank.changed); }
void GainControlBoogie::SetRs(double v) { storeChanged(Rs, v, bank.changed); }

void GainControlBoogie::SetFs(double v) { setRate(*this, v); }

// R2 goes to ground after R1 and C; Rs with Cs across it then leads to the pot, whose upper part v
// is bridged by C2. C2 is therefore paired with v, not with R2.
void GainControlBoogie::Update() {
  const double r1 = R1, c = C, r2 = R2, cc2 = C2, rp = Rp, cs = Cs, rs = Rs, rl = RL, pos = gain;
  const double u = pos * rp, v = (1.0 - pos) * rp;
  const double b[4] = {0.0, c * r2 * rl * u, c * r2 * rl * u * (cs * rs + cc2 * v),
                       c * r2 * rl * u * cs * rs * cc2 * v};
  const double a0 = r2 * rl + r2 * u + rl * rs + rl * u + rl * v + rs * u + u * v;
  // A capacitor across a resistor contributes their product times the sum with that resistor
  // shorted: the cc2 * v factor is a0 without its v terms, and the cs * rs factor is a0 without
  // its rs terms. The c group is what remains when C is a short. a2 and a3 combine these in the
  // same way, which helps to check an edit.
  const double a1 =
      c * (r1 * r2 * rl + r1 * r2 * u + r1 * rl * rs + r1 * rl * u + r1 * rl * v + r1 * rs * u +
           r1 * u * v + r2 * rl * rs + r2 * rl * u + r2 * rl * v + r2 * rs * u + r2 * u * v) +
      cc2 * v * (r2 * rl + r2 * u + rl * rs + rl * u + rs * u) +
      cs * rs * (r2 * rl + r2 * u + rl * u + rl * v + u * v);
  const double a2 =
      c * cc2 * v *
          (r1 * r2 * rl + r1 * r2 * u + r1 * rl * rs + r1 * rl * u + r1 * rs * u + r2 * rl * rs +
           r2 * rl * u + r2 * rs * u) +
      c * cs * rs *
          (r1 * r2 * rl + r1 * r2 * u + r1 * rl * u + r1 * rl * v + r1 * u * v + r2 * rl * u +
           r2 * rl * v + r2 * u * v) +
      cc2 * cs * rs * v * (r2 * rl + r2 * u + rl * u);
  const double a3 = c * cc2 * cs * rs * v * (r1 * r2 * rl + r1 * r2 * u + r1 * rl * u + r2 * rl * u);
  const double a[4] = {a0, a1, a2, a3};
  design<3>(*this, b, a);
}

double GainControlBoogie::Output(double x) { return output<3>(*this, x); }
bool GainControlBoogie::settle() { return settleNetwork(*this); }

// ---- GainControlMarshall

GainControlMarshall::GainControlMarshall()
    : gain(0.5), R1(1300.0), C(2.2e-8), Cp(2.2e-10), Rp(1000000.0), C2(4.7e-10), R2(470000.0),
      RL(1000000.0), fs(crn::kStartRate) {
  initialise(*this);
}

void GainControlMarshall::SetGain(double v) { storeChanged(gain, crn::bounded(v), bank.changed); }

// C2 comes before R2 here, the reverse of GainControlBoogie::SetComponents.
void GainControlMarshall::SetComponents(double r1, double rp, double c, double cp, double c2,
                                        double r2, double rl) {
  R1 = r1;
  Rp = rp;
  C = c;
  Cp = cp;
  C2 = c2;
  R2 = r2;
  RL = rl;
  bank.changed.post();
}

void GainControlMarshall::SetC(double v) { storeChanged(C, v, bank.changed); }
void GainControlMarshall::SetCp(double v) { storeChanged(Cp, v, bank.changed); }

void GainControlMarshall::SetFs(double v) { setRate(*this, v); }

// Here C2 does lie across R2, between the wiper and RL, and Cp bridges v. The output is taken at
// RL, so u is loaded by R2 + RL. The numerator is c rl u s (1 + s C2 R2)(1 + s Cp v), multiplied
// out.
void GainControlMarshall::Update() {
  const double r1 = R1, c = C, cp = Cp, rp = Rp, cc2 = C2, r2 = R2, rl = RL, pos = gain;
  const double u = pos * rp, v = (1.0 - pos) * rp;
  const double b[4] = {0.0, c * rl * u, c * rl * u * (cc2 * r2 + cp * v),
                       c * rl * u * cc2 * r2 * cp * v};
  const double a0 = r2 + rl + u;
  const double a1 = c * (r1 * r2 + r1 * rl + r1 * u + r2 * u + r2 * v + rl * u + rl * v + u * v) +
                    cc2 * r2 * (rl + u) + cp * v * (r2 + rl + u);
  const double a2 = c * cc2 * r2 * (r1 * rl + r1 * u + rl * u + rl * v + u * v) +
                    c * cp * v * (r1 * r2 + r1 * rl + r1 * u + r2 * u + rl * u) +
                    cc2 * cp * r2 * v * (rl + u);
  const double a3 = c * cc2 * cp * r2 * v * (r1 * rl + r1 * u + rl * u);
  const double a[4] = {a0, a1, a2, a3};
  design<3>(*this, b, a);
}

double GainControlMarshall::Output(double x) { return output<3>(*this, x); }
bool GainControlMarshall::settle() { return settleNetwork(*this); }
