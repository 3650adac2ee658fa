// The voicing sheet of the preamplifier's eighteen amp models: the chain each one runs, and the
// settings it gives its stages, row by row as written there (each row names one stage and its
// settings in the order they are applied). Shared by the preamplifier's tests.
#pragma once

namespace crntest {

struct ChainRow {
  int model;
  const char* chain;  // stages in order; "x k" multiplies by k
};

inline const ChainRow kChains[] = {
    {1, "T0, FTS, GC, T1"},
    {2, "T0, FTS, PC1, x 2, T1"},
    {3, "T0, GC, T1"},
    {4, "x 2, T0, PC1, T1"},
    {5, "x 10, T0, GPC, PC2, T1"},
    {6, "T0, GPC, T1, PC2, T2"},
    {7, "x 2, T0, GC, x 5"},
    {8, "T0, PC1, x 0.2, T1"},
    {9, "T0, GCM1, T1, GCM2, T2"},
    {10, "x 5, T0, GC, T1, PC2, T2"},
    {11, "HP3, T0, GCM1, T1, GCM2, T2"},
    {12, "T0, GC, T1, HP1, T2, PC2, T3"},
    {13, "GC2, T0, MBM, T1"},
    {14, "GC, x 60"},
    {15, "T0, GCB, T1, HP1, T2, HP2, T3"},
    {16, "T0, GCS, T1, HP1, T2, LP, HP2, T3"},
    {17, "T0, x 0.0168, T1"},
    {18, "T0"},
};

struct SettingRow {
  int model;
  const char* stage;
  const char* settings;
};

inline const SettingRow kSettings[] = {
  {1, "T0", "feedback on; bias -0.31625; gain -53.7; level -5.2 dB; cutoff 7.72 Hz"},
  {1, "GC", "R1 100000, Rp 1000000, C 2e-8, RL 517000"},
  {1, "T1", "feedback on; bias -0.3437; gain -53.5; level -2.35 dB; cutoff 8.82 Hz"},
  {2, "T0", "feedback on; bias -0.31625; gain -53.7; level -5.2 dB; cutoff 7.72 Hz"},
  {2, "PC1", "R1 100000, Rp 1000000, C 2e-8, Cp 1e-10, RL 517000"},
  {2, "T1", "feedback on; bias -0.3437; gain -53.5; level -2.35 dB; cutoff 8.82 Hz"},
  {3, "T0", "feedback on; bias 0.04398; gain -65.2; level -1.56 dB; cutoff 4.24 Hz"},
  {3, "GC", "R1 100000, Rp 500000, C 4.7e-8, RL 517000"},
  {3, "T1", "feedback off; bias -0.31625; gain -29.54"},
  {4, "T0", "feedback on; bias 0.04398; gain -65.2; level -1.56 dB; cutoff 4.24 Hz"},
  {4, "PC1", "R1 100000, Rp 500000, C 5e-10, Cp 1e-10, RL 517000"},
  {4, "T1", "feedback on; bias -0.31625; gain -53.67; level -5.09 dB; cutoff 4.82 Hz"},
  {5, "T0", "feedback on; bias -0.12154; gain -60.17; level -4.138 dB; cutoff 4.82 Hz"},
  {5, "GPC", "R1 150000, Rp 1000000, C 4.7e-10, Cp 4.7e-10, RL 517000"},
  {5, "PC2", "R1 150000, Rp 940000, C 2.2e-8, Cp 4.7e-10, RL 1000000; pot position 0.5"},
  {5, "T1", "feedback on; bias -0.1957; gain -54.03; level -3.795 dB; cutoff 7.23 Hz"},
  {6, "T0", "feedback on; bias -0.12154; gain -60.17; level -4.138 dB; cutoff 4.82 Hz"},
  {6, "GPC", "R1 150000, Rp 1000000, C 4.7e-10, Cp 4.7e-10, RL 517000"},
  {6, "T1", "feedback on; bias -0.12154; gain -59.74; level -4.075 dB; cutoff 226 Hz"},
  {6, "PC2", "R1 150000, Rp 940000, C 2.2e-8, Cp 4.7e-10, RL 1000000; pot position 0.5"},
  {6, "T2", "feedback on; bias -0.1957; gain -54.03; level -3.795 dB; cutoff 7.23 Hz"},
  {7, "T0", "feedback on; bias -0.3437; gain -55.54; level -2.333 dB; cutoff 0.776 Hz"},
  {7, "GC", "R1 100000, Rp 1000000, C 2.2e-8, RL 517000"},
  {8, "T0", "feedback on; bias -0.19941; gain -60.06; level -1.802 dB; cutoff 0.588 Hz"},
  {8, "PC1", "R1 150000, Rp 1000000, C 2.2e-8, Cp 1e-10, RL 517000"},
  {8, "T1", "feedback off; bias -0.19571; gain -34.914"},
  {9, "T0", "feedback on; bias 0; gain 53.1; invert off; level -7.8 dB; cutoff 120 Hz"},
  {9, "GCM1", "R1 100000, Rp 1000000, C 2.2e-8, Cp 1e-9, C2 4.7e-10, R2 470000, RL 517000"},
  {9, "T1", "feedback off; bias 0; gain 8.2; invert off"},
  {9, "GCM2", "R1 1500, Rp 470000, C 2.2e-8, Cp 1e-9, C2 4.7e-10, R2 470000, RL 517000; pot position 1"},
  {9, "T2", "feedback off; bias 0; gain 37.1; invert off"},
  {10, "T0", "feedback on; bias -0.496; gain -52.78; level -7.75 dB; cutoff 86.7 Hz"},
  {10, "GC", "R1 100000, Rp 1000000, C 2.35e-9, RL 517000"},
  {10, "T1", "feedback off; bias -0.80502; gain -8.215"},
  {10, "PC2", "R1 100000, Rp 940000, C 2.2e-8, Cp 4.7e-10, RL 517000; pot position 0.5"},
  {10, "T2", "feedback off; bias -0.141; gain -37.36"},
  {11, "HP3", "corner 500 Hz"},
  {11, "T0", "feedback on; bias 0; gain 53.1; invert off; level -7.8 dB; cutoff 120 Hz"},
  {11, "GCM1", "R1 100000, Rp 1000000, C 2.2e-8, Cp 1e-9, C2 4.7e-10, R2 470000, RL 517000"},
  {11, "T1", "feedback off; bias 0; gain 53.1; invert off"},
  {11, "GCM2", "R1 1500, Rp 470000, C 2.2e-8, Cp 1e-9, C2 4.7e-10, R2 470000, RL 517000; pot position 1"},
  {11, "T2", "feedback off; bias 0; gain 37.1; invert off"},
  {12, "T0", "feedback on; bias -0.496; gain -52.78; level -7.75 dB; cutoff 86.7 Hz"},
  {12, "GC", "R1 100000, Rp 1000000, C 2.35e-9, RL 517000"},
  {12, "T1", "feedback on; bias -0.496; gain -52.78; level -7.75 dB; cutoff 86.7 Hz"},
  {12, "HP1", "corner 55 Hz"},
  {12, "T2", "feedback off; bias -0.80502; gain -8.215"},
  {12, "PC2", "R1 100000, Rp 940000, C 2.2e-8, Cp 4.7e-10, RL 517000; pot position 0.5"},
  {12, "T3", "feedback off; bias -0.141; gain -37.36"},
  {13, "GC2", "R1 250000, Rp 1000000, C 2.2e-8, RL 1000000"},
  {13, "T0", "feedback off; bias -0.2339; gain -31.34"},
  {13, "T1", "feedback on; bias -0.2339; gain -59.96; level -5.632 dB; cutoff 4.24 Hz"},
  {14, "GC", "R1 100000, Rp 1000000, C 2e-8, RL 517000"},
  {15, "T0", "feedback on; bias 0.011432; gain -65.125; level -3.75 dB; cutoff 88.4 Hz"},
  {15, "GCB", "R1 220000, Rp 1000000, C 2e-8, R2 2200000, C2 1e-9, Cs 8.2e-11, Rs 2200000, RL 517000"},
  {15, "T1", "feedback on; bias -0.37247; gain -53.32; level -5.888 dB; cutoff 88.4 Hz"},
  {15, "HP1", "corner 55 Hz"},
  {15, "T2", "feedback off; bias -0.94215; gain -2.381"},
  {15, "HP2", "corner 55 Hz"},
  {15, "T3", "feedback off; bias 0.011432; gain -42.3"},
  {16, "T0", "feedback on; bias 0.011432; gain -65.125; level -3.75 dB; cutoff 88.4 Hz"},
  {16, "GCS", "R1 220000, Rp 500000, C 2e-8, Rs 470000, Cs 2e-9, RL 517000"},
  {16, "T1", "feedback on; bias -0.37247; gain -53.32; level -5.888 dB; cutoff 88.4 Hz"},
  {16, "HP1", "corner 55 Hz"},
  {16, "T2", "feedback off; bias -0.94215; gain -2.381"},
  {16, "LP", "corner 2800 Hz"},
  {16, "HP2", "corner 55 Hz"},
  {16, "T3", "feedback off; bias 0.011432; gain -65.125; level -3.75 dB; cutoff 88.4 Hz"},
  {17, "T0", "feedback off; gain 11666.7; invert off; bias 0"},
  {17, "T1", "feedback off; gain -39.255; bias -0.0617"},
  {18, "T0", "feedback off; gain 11666.7; invert off; bias 0"},
};

}  // namespace crntest
