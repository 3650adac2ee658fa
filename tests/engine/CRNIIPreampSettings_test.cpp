// The amp-model settings of the oversampled preamplifier, read back from its stages.
#include "engine/CRNIIPreamp.h"
#include "tests/engine/PreampSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using crntest::kSettings;
using crntest::SettingRow;

const char* const kTubes[] = {"T0", "T1", "T2", "T3"};
const char* const kNetworks[] = {"GC", "PC1", "GPC", "PC2", "GCB", "GCS", "GCM1", "GCM2", "GC2"};
const char* const kFilters[] = {"HP1", "HP2", "LP", "HP3"};

Tube& tube(CRNIIPreamp& p, const std::string& name) {
  Tube* t[] = {&p.T0, &p.T1, &p.T2, &p.T3};
  return *t[name[1] - '0'];
}

// A network's components by name, and its pot position under "pot".
double networkValue(const CRNIIPreamp& p, const std::string& net, const std::string& c) {
  auto pick = [&](auto& n, std::map<std::string, double> v) {
    v["pot"] = n.gain;
    const auto it = v.find(c);
    if (it == v.end()) ADD_FAILURE() << net << " has no component " << c;
    return it == v.end() ? NAN : it->second;
  };
  if (net == "GC") return pick(p.GC, {{"R1", p.GC.R1}, {"Rp", p.GC.Rp}, {"C", p.GC.C}, {"RL", p.GC.RL}});
  if (net == "GC2")
    return pick(p.GC2, {{"R1", p.GC2.R1}, {"Rp", p.GC2.Rp}, {"C", p.GC2.C}, {"RL", p.GC2.RL}});
  if (net == "PC1")
    return pick(p.PC1, {{"R1", p.PC1.R1}, {"Rp", p.PC1.Rp}, {"C", p.PC1.C}, {"Cp", p.PC1.Cp},
                        {"RL", p.PC1.RL}});
  if (net == "PC2")
    return pick(p.PC2, {{"R1", p.PC2.R1}, {"Rp", p.PC2.Rp}, {"C", p.PC2.C}, {"Cp", p.PC2.Cp},
                        {"RL", p.PC2.RL}});
  if (net == "GPC")
    return pick(p.GPC, {{"R1", p.GPC.R1}, {"Rp", p.GPC.Rp}, {"C", p.GPC.C}, {"Cp", p.GPC.Cp},
                        {"RL", p.GPC.RL}});
  if (net == "GCS")
    return pick(p.GCS, {{"R1", p.GCS.R1}, {"Rp", p.GCS.Rp}, {"C", p.GCS.C}, {"Rs", p.GCS.Rs},
                        {"Cs", p.GCS.Cs}, {"RL", p.GCS.RL}});
  if (net == "GCB")
    return pick(p.GCB, {{"R1", p.GCB.R1}, {"Rp", p.GCB.Rp}, {"C", p.GCB.C}, {"R2", p.GCB.R2},
                        {"C2", p.GCB.C2}, {"Cs", p.GCB.Cs}, {"Rs", p.GCB.Rs}, {"RL", p.GCB.RL}});
  const GainControlMarshall& m = net == "GCM1" ? p.GCM1 : p.GCM2;
  return pick(m, {{"R1", m.R1}, {"Rp", m.Rp}, {"C", m.C}, {"Cp", m.Cp}, {"C2", m.C2},
                  {"R2", m.R2}, {"RL", m.RL}});
}

double filterCorner(const CRNIIPreamp& p, const std::string& name) {
  if (name == "HP1") return p.HP1.fc;
  if (name == "HP2") return p.HP2.fc;
  if (name == "HP3") return p.HP3.fc;
  return p.LP.fc;
}

// Moves every stage away from every value the table holds: the tubes to one of two sets of
// settings, the networks to components of 1234 with pot 0.3, the filters to 1234 Hz.
void poison(CRNIIPreamp& p, int set) {
  for (const char* name : kTubes) {
    Tube& t = tube(p, name);
    t.SetParameter(6, set ? 0.0 : 1.0);
    t.SetParameter(5, set ? -0.5 : 0.5);
    t.SetParameter(1, set ? 3.0 : 7.0);
    t.SetParameter(2, set ? 0.0 : 1.0);
    t.SetParameter(7, set ? -2.0 : -1.0);
    t.SetParameter(8, set ? 300.0 : 500.0);
  }
  const double k = 1234;
  p.GC.SetComponents(k, k, k, k);
  p.GC2.SetComponents(k, k, k, k);
  p.PC1.SetComponents(k, k, k, k, k);
  p.PC2.SetComponents(k, k, k, k, k);
  p.GPC.SetComponents(k, k, k, k, k);
  p.GCS.SetComponents(k, k, k, k, k, k);
  p.GCB.SetComponents(k, k, k, k, k, k, k, k);
  p.GCM1.SetComponents(k, k, k, k, k, k, k);
  p.GCM2.SetComponents(k, k, k, k, k, k, k);
  for (auto* g : {&p.GC.gain, &p.GC2.gain, &p.PC1.gain, &p.PC2.gain, &p.GPC.gain, &p.GCS.gain,
                  &p.GCB.gain, &p.GCM1.gain, &p.GCM2.gain})
    *g = 0.3;
  for (LowPass* f : {&p.LP}) f->SetFc(k);
  for (HighPass* f : {&p.HP1, &p.HP2, &p.HP3}) f->SetFc(k);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) {
    const auto a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
    out.push_back(a == std::string::npos ? "" : item.substr(a, b - a + 1));
  }
  return out;
}

// Checks one row against its stage and records which settings it fixes, so that the caller can
// check that the others kept their values.
void checkRow(const CRNIIPreamp& pc, const SettingRow& row, std::set<std::string>& touched) {
  CRNIIPreamp& p = const_cast<CRNIIPreamp&>(pc);
  const std::string stage = row.stage;
  const std::string where = "model " + std::to_string(row.model) + " " + stage + ": ";
  for (const std::string& piece : split(row.settings, ';')) {
    std::istringstream in(piece);
    std::string word;
    in >> word;
    if (stage[0] == 'T') {
      Tube& t = tube(p, stage);
      std::string text;
      double value = 0;
      if (word == "feedback" || word == "invert") {
        in >> text;
        const int index = word == "feedback" ? 6 : 2;
        EXPECT_EQ(t.GetParameter(index), text == "on" ? 1.0 : 0.0) << where << piece;
      } else {
        in >> value;
        const std::map<std::string, int> index = {{"bias", 5}, {"gain", 1}, {"level", 7}, {"cutoff", 8}};
        ASSERT_TRUE(index.count(word)) << where << piece;
        EXPECT_EQ(t.GetParameter(index.at(word)), word == "gain" ? std::abs(value) : value)
            << where << piece;
        // A negative gain is an inverting stage.
        if (word == "gain" && value < 0) {
          EXPECT_EQ(t.GetParameter(2), 1.0) << where << piece;
        }
      }
      touched.insert(stage + " " + word);
    } else if (word == "corner") {
      double hz;
      in >> hz;
      EXPECT_EQ(filterCorner(p, stage), hz) << where << piece;
      touched.insert(stage);
    } else if (word == "pot") {
      std::string position;
      double v;
      in >> position >> v;
      EXPECT_EQ(networkValue(p, stage, "pot"), v) << where << piece;
      touched.insert(stage + " pot");
    } else {
      for (const std::string& part : split(piece, ',')) {
        std::istringstream c(part);
        std::string name;
        double v;
        c >> name >> v;
        EXPECT_EQ(networkValue(p, stage, name), v) << where << part;
      }
      touched.insert(stage);
    }
  }
}

}  // namespace

// Each model, applied on top of stages moved away from every value of the table (twice, with
// two different tube settings), sets exactly its rows: every value listed, and nothing in the
// stages it does not list (the gain knob's pot positions included).
TEST(CRNIIPreampSettings, EveryModelSetsItsRowsAndNothingElse) {
  for (int set = 0; set < 2; ++set) {
    for (int m = 1; m <= 18; ++m) {
      CRNIIPreamp p;
      p.SetFs(44100);
      poison(p, set);
      p.SetType(m);
      EXPECT_EQ(p.type, m);
      std::set<std::string> touched;
      for (const SettingRow& row : kSettings)
        if (row.model == m) checkRow(p, row, touched);

      const std::string where = "model " + std::to_string(m) + " set " + std::to_string(set);
      // A setting the model does not list keeps the value it was moved to.
      auto untouched = [&](const std::string& key, double got, double want) {
        if (!touched.count(key)) {
          EXPECT_EQ(got, want) << where << " " << key;
        }
      };
      for (const char* name : kTubes) {
        const Tube& t = tube(p, name);
        const std::string n = name;
        untouched(n + " feedback", t.GetParameter(6), set ? 0.0 : 1.0);
        untouched(n + " bias", t.GetParameter(5), set ? -0.5 : 0.5);
        untouched(n + " gain", t.GetParameter(1), set ? 3.0 : 7.0);
        if (!touched.count(n + " gain")) untouched(n + " invert", t.GetParameter(2), set ? 0.0 : 1.0);
        untouched(n + " level", t.GetParameter(7), set ? -2.0 : -1.0);
        untouched(n + " cutoff", t.GetParameter(8), set ? 300.0 : 500.0);
        // Hardness and asymmetry stay at their construction values.
        EXPECT_EQ(t.GetParameter(3), 0.9) << where << " " << n;
        EXPECT_EQ(t.GetParameter(4), 0.0) << where << " " << n;
      }
      for (const char* name : kNetworks) {
        const std::string n = name;
        untouched(n, networkValue(p, n, "R1"), 1234);
        untouched(n + " pot", networkValue(p, n, "pot"), 0.3);
      }
      for (const char* name : kFilters) untouched(name, filterCorner(p, name), 1234);
    }
  }
}
