// Radix-4 decimation-in-frequency transforms (with one radix-2 stage for odd powers of two),
// outputs left in bit-reversed order and then permuted. The real transform runs a complex
// transform of half its size on the even/odd samples taken as real/imaginary parts and splits
// the result with the twiddles exp(2 pi i k / n).
//
// Tables in w: first ip[0] doubles hold exp(2 pi i k / Nc) for k = 0 .. Nc/4 - 1 as (cos, sin)
// pairs, Nc = 2 ip[0] being the largest complex size in points; then ip[1] doubles hold
// cos(2 pi k / Nr), k = 0 .. Nr/4 - 1, Nr = 4 ip[1] being the largest real size. A smaller size
// reads every (Nc/N)-th or (Nr/n)-th entry.
#include "platform/fft4g/fft4g.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace {

// One complex value (re, im) in a 16-byte vector; element-wise arithmetic compiles to packed
// SSE2 / NEON instructions.
using v2 = double __attribute__((vector_size(16)));

inline v2 load(const double* p) {
  v2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, v2 v) { std::memcpy(p, &v, sizeof v); }
inline v2 swapped(v2 z) { return v2{z[1], z[0]}; }

void buildTwiddles(int nw, double* t) {
  const int nc = 2 * nw;  // points of the largest complex transform
  for (int k = 0; k < nw / 2; ++k) {
    const double ph = 2.0 * std::numbers::pi * k / nc;
    t[2 * k] = std::cos(ph);
    t[2 * k + 1] = std::sin(ph);
  }
}

void buildCosines(int nc, double* c) {
  const int nr = 4 * nc;
  for (int k = 0; k < nc; ++k) c[k] = std::cos(2.0 * std::numbers::pi * k / nr);
}

// Makes sure the tables cover needW complex-table and needC cosine-table doubles. Writes only when
// they grow.
void ensureTables(int needW, int needC, int* ip, double* w) {
  int nw = ip[0];
  int nc = nw > 0 ? ip[1] : 0;
  if (needW <= nw && needC <= nc) return;
  const bool wGrows = needW > nw;
  if (wGrows) {
    nw = needW;
    buildTwiddles(nw, w);
  }
  if (needC > nc || (wGrows && nc > 0)) {
    if (needC > nc) nc = needC;
    buildCosines(nc, w + nw);
  }
  ip[0] = nw;
  ip[1] = nc;
}

inline void swapComplex(double* a, int i, int j) {
  double t[2];
  std::memcpy(t, a + 2 * i, sizeof t);
  std::memcpy(a + 2 * i, a + 2 * j, sizeof t);
  std::memcpy(a + 2 * j, t, sizeof t);
}

// Bit reversal of the 8-bit numbers.
constexpr struct Rev8 {
  unsigned char v[256];
  constexpr Rev8() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      v[i] = static_cast<unsigned char>(r);
    }
  }
} kRev8;

// Puts the n = 2^b points in bit-reversed order (b <= 16). With h = floor(b / 2), an index is
// (u, m, v): u the top h bits, v the bottom h bits, m the middle bit when b is odd. Its reverse is
// (rev v, m, rev u), so the index pairs to swap are exactly (u, m, rev v') <-> (v', m, rev u) for
// v' > u: every swap is made once and no test is needed.
// The swaps of bitReverse for 2^B points, enumerated as it does, at compile time.
template <int B>
struct SwapTable {
  static constexpr int h = B >> 1, side = 1 << h, odd = B & 1;
  static constexpr int count = (odd + 1) * side * (side - 1) / 2;
  std::uint16_t from[count] = {}, to[count] = {};
  constexpr SwapTable() {
    auto rev = [](int x) {
      int r = 0;
      for (int b = 0; b < h; ++b) r |= ((x >> b) & 1) << (h - 1 - b);
      return r;
    };
    int k = 0;
    for (int m = 0; m <= odd; ++m)
      for (int u = 0; u < side; ++u)
        for (int vp = u + 1; vp < side; ++vp, ++k) {
          from[k] = static_cast<std::uint16_t>((u << (h + odd)) | (m << h) | rev(vp));
          to[k] = static_cast<std::uint16_t>((vp << (h + odd)) | (m << h) | rev(u));
        }
  }
};

template <int B>
inline void bitReverseTable(double* a) {
  static constexpr SwapTable<B> t;
  for (int k = 0; k < t.count; ++k) {
    const v2 x = load(a + 2 * t.from[k]), y = load(a + 2 * t.to[k]);
    store(a + 2 * t.from[k], y);
    store(a + 2 * t.to[k], x);
  }
}

void bitReverse(int n, double* a) {
  switch (n) {
    case 32: return bitReverseTable<5>(a);
    case 64: return bitReverseTable<6>(a);
    case 128: return bitReverseTable<7>(a);
    case 256: return bitReverseTable<8>(a);
    default: break;
  }
  if (n == 16) {
    swapComplex(a, 1, 8);
    swapComplex(a, 2, 4);
    swapComplex(a, 3, 12);
    swapComplex(a, 5, 10);
    swapComplex(a, 7, 14);
    swapComplex(a, 11, 13);
    return;
  }
  int b = 0;
  while ((1 << b) < n) ++b;
  const int h = b >> 1;
  if (h == 0) return;
  const int side = 1 << h;
  const int odd = b & 1;
  const int hiShift = h + odd;
  auto rev = [h](int x) { return kRev8.v[x] >> (8 - h); };
  for (int m = 0; m <= odd; ++m) {
    const int mid = m << h;
    for (int u = 0; u < side; ++u) {
      const int ru = rev(u);
      for (int vp = u + 1; vp < side; ++vp) {
        swapComplex(a, (u << hiShift) | mid | rev(vp), (vp << hiShift) | mid | ru);
      }
    }
  }
}

// A twiddle w = (wr, wi) prepared for multiplications: z w = z re + swapped(z) im.
struct Twiddle {
  v2 re, im;
  Twiddle(double wr, double wi) : re{wr, wr}, im{-wi, wi} {}
  Twiddle(v2 r, v2 i) : re(r), im(i) {}
  v2 times(v2 z) const { return z * re + swapped(z) * im; }
};

// exp(S 2 pi i k / nmax) for 0 <= k < 3 nmax / 4 from the quarter-circle table t of nmax / 4
// entries: a quarter turn further is a factor i, half a turn a factor -1.
template <int S>
inline Twiddle root(const double* t, int k, int quarter) {
  if (k < quarter) return Twiddle(t[2 * k], S * t[2 * k + 1]);
  if (k < 2 * quarter) {
    k -= quarter;
    return Twiddle(-t[2 * k + 1], S * t[2 * k]);
  }
  k -= 2 * quarter;
  return Twiddle(-t[2 * k], -S * t[2 * k + 1]);
}

// The twiddles w1, w2, w3 of every j of the radix-4 stages of 32 .. 512 points, for both kernel
// signs, prepared once. Each is the value root() reads from a
// caller's table: an entry exp(2 pi i k / N) of any table is computed from the phase
// 2 pi k / N, the same double for every N with the same ratio k / N (N is a power of two), so
// a table of 512 points holds exactly the values of any larger one.
constexpr int kPreparedMax = 512;
struct PreparedStage {
  v2 re[3], im[3];  // Twiddle::re and Twiddle::im of w1, w2, w3
};

// The factors of the real transforms' split loop at k, from cs = cos(2 pi k / n) and
// sn = sin(2 pi k / n) as rdft reads them from a caller's cosine table (the same values for every
// table size, as above), for real sizes of 8 .. 512.
constexpr int kSplitMax = 512;
struct SplitFactor {
  v2 forward;  // {cs, -cs}
  v2 sine;     // {sn, sn}
  v2 inverse;  // {-cs, cs}
};

struct PreparedTwiddles {
  // Stage m (points) at offset m / 4 - 8 .. : j = 1 .. m/4 - 1; both signs.
  PreparedStage stage[2][kPreparedMax / 2];
  // Real size n at offset n / 4 - 2 .. : k = 1 .. n/4 - 1.
  SplitFactor split[kSplitMax / 2];
  PreparedTwiddles();
  template <int S>
  const PreparedStage* of(int m) const {
    return stage[S > 0 ? 0 : 1] + (m / 4 - 8);
  }
  // Entry k - 1 holds k.
  const SplitFactor* splitOf(int n) const { return split + (n / 4 - 2); }
};

// Built on first use (in practice by the first transform of a convolver's constructor), so that
// no other library's static initialisation can run a transform before it.
const PreparedTwiddles& prepared() {
  static const PreparedTwiddles p;
  return p;
}

// Radix-4 butterfly on the points a[0], a[q], a[2q], a[3q] (complex indices, stride q), kernel
// sign S. Outputs go to bit-reversed places: sub-transform of k = 0 mod 4 at 0, 2 mod 4 at q,
// 1 mod 4 at 2q, 3 mod 4 at 3q.
template <int S>
inline void butterfly4(double* a, int q) {
  const v2 x0 = load(a), x1 = load(a + 2 * q), x2 = load(a + 4 * q), x3 = load(a + 6 * q);
  const v2 a02 = x0 + x2, s02 = x0 - x2, a13 = x1 + x3, s13 = x1 - x3;
  const v2 is13 = swapped(s13) * v2{-1.0 * S, 1.0 * S};  // S i s13
  store(a, a02 + a13);
  store(a + 2 * q, a02 - a13);
  store(a + 4 * q, s02 + is13);
  store(a + 6 * q, s02 - is13);
}

template <int S>
inline void butterfly4(double* a, int q, const Twiddle& w1, const Twiddle& w2, const Twiddle& w3) {
  const v2 x0 = load(a), x1 = load(a + 2 * q), x2 = load(a + 4 * q), x3 = load(a + 6 * q);
  const v2 a02 = x0 + x2, s02 = x0 - x2, a13 = x1 + x3, s13 = x1 - x3;
  const v2 is13 = swapped(s13) * v2{-1.0 * S, 1.0 * S};
  store(a, a02 + a13);
  store(a + 2 * q, w2.times(a02 - a13));
  store(a + 4 * q, w1.times(s02 + is13));
  store(a + 6 * q, w3.times(s02 - is13));
}

// The last two radix-4 stages on one block of 16 points, with constant twiddles.
template <int S>
inline void tail16(double* a) {
  constexpr double c1 = 0.92387953251128673848, s1 = 0.38268343236508978178;  // cos, sin pi/8
  constexpr double h = 0.70710678118654752440;                                 // cos pi/4
  butterfly4<S>(a, 4);
  butterfly4<S>(a + 2, 4, Twiddle(c1, S * s1), Twiddle(h, S * h), Twiddle(s1, S * c1));
  butterfly4<S>(a + 4, 4, Twiddle(h, S * h), Twiddle(0, S * 1.0), Twiddle(-h, S * h));
  butterfly4<S>(a + 6, 4, Twiddle(s1, S * c1), Twiddle(-h, S * h), Twiddle(-c1, -S * s1));
  for (int g = 0; g < 32; g += 8) butterfly4<S>(a + g, 1);
}

// The last radix-4 stage and the radix-2 stage on one block of 8 points.
template <int S>
inline void tail8(double* a) {
  constexpr double h = 0.70710678118654752440;
  butterfly4<S>(a, 2);
  butterfly4<S>(a + 2, 2, Twiddle(h, S * h), Twiddle(0, S * 1.0), Twiddle(-h, S * h));
  for (int g = 0; g < 16; g += 4) {
    const v2 x = load(a + g), y = load(a + g + 2);
    store(a + g, x + y);
    store(a + g + 2, x - y);
  }
}

template <int S>
void prepare(PreparedStage* out, const double* t, int nmax) {
  for (int m = 32; m <= kPreparedMax; m *= 2) {
    const int stride = nmax / m;
    for (int j = 1; j < m / 4; ++j) {
      const int k = j * stride;
      const Twiddle w[3] = {root<S>(t, k, nmax / 4), root<S>(t, 2 * k, nmax / 4),
                            root<S>(t, 3 * k, nmax / 4)};
      PreparedStage& p = out[m / 4 - 8 + j - 1];
      for (int r = 0; r < 3; ++r) {
        p.re[r] = w[r].re;
        p.im[r] = w[r].im;
      }
    }
  }
}

PreparedTwiddles::PreparedTwiddles() : stage{}, split{} {
  double t[kPreparedMax / 2];  // buildTwiddles' table of a 512-point transform
  buildTwiddles(kPreparedMax / 2, t);
  prepare<1>(stage[0], t, kPreparedMax);
  prepare<-1>(stage[1], t, kPreparedMax);
  double c[kSplitMax / 4];  // buildCosines' table of a 512-point real transform
  buildCosines(kSplitMax / 4, c);
  for (int n = 8; n <= kSplitMax; n *= 2) {
    const int stride = kSplitMax / n;
    SplitFactor* f = split + (n / 4 - 2);
    for (int k = 1; k < n / 4; ++k) {
      const double cs = c[k * stride], sn = c[(n / 4 - k) * stride];
      f[k - 1] = {v2{cs, -cs}, v2{sn, sn}, v2{-cs, cs}};
    }
  }
}

// Unscaled complex transform of n points with kernel exp(S 2 pi i j k / n); t holds the
// quarter-circle table of a transform of nmax >= n points.
template <int S>
void complexTransform(int n, double* a, const double* t, int nmax) {
  const int quarter = nmax / 4;
  int m = n;
  for (; m > 16; m >>= 2) {
    const int q = m >> 2;
    // nmax / m for these powers of two (a division would cost more than a small stage's
    // twiddle set-up).
    const int stride = nmax >> __builtin_ctz(static_cast<unsigned>(m));
    for (int g = 0; g < n; g += m) butterfly4<S>(a + 2 * g, q);
    if (m <= kPreparedMax) {
      const PreparedStage* p = prepared().of<S>(m);
      for (int j = 1; j < q; ++j, ++p) {
        const Twiddle w1(p->re[0], p->im[0]), w2(p->re[1], p->im[1]), w3(p->re[2], p->im[2]);
        for (int g = j; g < n; g += m) butterfly4<S>(a + 2 * g, q, w1, w2, w3);
      }
      continue;
    }
    for (int j = 1; j < q; ++j) {
      const int k = j * stride;
      const Twiddle w1 = root<S>(t, k, quarter), w2 = root<S>(t, 2 * k, quarter),
                    w3 = root<S>(t, 3 * k, quarter);
      for (int g = j; g < n; g += m) butterfly4<S>(a + 2 * g, q, w1, w2, w3);
    }
  }
  if (m == 16) {
    for (int g = 0; g < 2 * n; g += 32) tail16<S>(a + g);
  } else if (m == 8) {
    for (int g = 0; g < 2 * n; g += 16) tail8<S>(a + g);
  } else if (m == 4) {
    butterfly4<S>(a, 1);
  } else if (m == 2) {
    const double xr = a[0], xi = a[1];
    a[0] = xr + a[2];
    a[1] = xi + a[3];
    a[2] = xr - a[2];
    a[3] = xi - a[3];
  }
  bitReverse(n, a);
}

}  // namespace

void cdft(int n, int isgn, double* a, int* ip, double* w) {
  const int points = n >> 1;
  ensureTables(n >> 2, 0, ip, w);
  if (isgn >= 0)
    complexTransform<1>(points, a, w, 2 * ip[0]);
  else
    complexTransform<-1>(points, a, w, 2 * ip[0]);
}

void rdft(int n, int isgn, double* a, int* ip, double* w) {
  const int half = n >> 1;  // complex points of the inner transform
  ensureTables(n >> 2, n >> 2, ip, w);
  const int nw = ip[0];
  const double* c = w + nw;
  // 4 ip[1] / n for these powers of two.
  const int stride =
      n > 2 ? (4 * ip[1]) >> __builtin_ctz(static_cast<unsigned>(n)) : 0;
  const v2 conj = {1.0, -1.0}, halves = {0.5, 0.5};
  // The split's factors at k: prepared for the smaller sizes, else from the cosine table.
  const SplitFactor* prep = n >= 8 && n <= kSplitMax ? prepared().splitOf(n) : nullptr;
  if (isgn >= 0) {
    complexTransform<1>(half, a, w, 2 * nw);
    const double z0r = a[0], z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    auto split = [&](int k, v2 fwd, v2 sine) {
      double* p1 = a + 2 * k;
      double* p2 = a + 2 * (half - k);
      const v2 z1 = load(p1), z2 = load(p2) * conj;
      const v2 e = (z1 + z2) * halves, d = (z1 - z2) * halves;
      const v2 x = swapped(d) * fwd + d * sine;  // the odd part times exp(2 pi i k/n)
      store(p1, e + x);
      store(p2, (e - x) * conj);
    };
    if (prep) {
      for (int k = 1; k < half / 2; ++k) split(k, prep[k - 1].forward, prep[k - 1].sine);
    } else {
      for (int k = 1; k < half / 2; ++k) {
        const double cs = c[k * stride], sn = c[(half / 2 - k) * stride];
        split(k, v2{cs, -cs}, v2{sn, sn});
      }
    }
  } else {
    const double r0 = a[0], rn = a[1];
    a[0] = 0.5 * (r0 + rn);
    a[1] = 0.5 * (r0 - rn);
    auto split = [&](int k, v2 sine, v2 inv) {
      double* p1 = a + 2 * k;
      double* p2 = a + 2 * (half - k);
      const v2 z1 = load(p1), z2 = load(p2) * conj;
      const v2 e = (z1 + z2) * halves, f = (z1 - z2) * halves;
      const v2 u = f * sine + swapped(f) * inv;  // i exp(-2 pi i k/n) f
      store(p1, e + u);
      store(p2, (e - u) * conj);
    };
    if (prep) {
      for (int k = 1; k < half / 2; ++k) split(k, prep[k - 1].sine, prep[k - 1].inverse);
    } else {
      for (int k = 1; k < half / 2; ++k) {
        const double cs = c[k * stride], sn = c[(half / 2 - k) * stride];
        split(k, v2{sn, sn}, v2{-cs, cs});
      }
    }
    complexTransform<-1>(half, a, w, 2 * nw);
  }
}
