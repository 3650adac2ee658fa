// The Effect's published tables as a host and the editor see them: the 20 factory programs
// with their names and 17 values, the 22 cabinet positions with their names, the impulse each
// position loads, and the parameter names, labels and display texts. The tables below are
// typed from the plug-in's published contract, not taken from the code's own arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugin/Effect.h"

namespace {

struct Program {
  const char* name;
  double values[kNumParams];  // Style .. Cabinet, in parameter order
  int model;                  // the amp model the selectors decode to
  int cabinet;                // cabinet position 1..22
};

// clang-format off
const Program kPrograms[kNumPrograms] = {
    {"Twin Room", {0, 0, 1, 0.445, 0.675, 1, 0.495, 1, 1, 0, 0.5, 0.47, 0.485, 0, 0.665, 0.355, 0.0476}, 2, 2},
    {"Twin Chorus", {0, 0, 0, 0.445, 0.805, 1, 0.495, 1, 1, 0, 0, 0.47, 0.485, 0, 0.45, 0.405, 0.0476}, 1, 2},
    {"Chief Clean", {1, 0, 0, 0.75, 0.61, 0.62, 0.685, 0.785, 1, 0, 0.5, 0.47, 0.485, 0, 0.645, 0.565, 0.0476}, 13, 2},
    {"Jazzy Chorus", {1, 0, 1, 0.915, 0.64, 0.62, 0.685, 1, 1, 0, 0, 0.47, 0.485, 1, 0.645, 0.565, 0.0476}, 14, 2},
    {"Dirty Clean", {0.5, 0, 0, 0.48, 1, 0.8, 0.73, 0.875, 0.98, 0, 0.5, 0.47, 0.485, 0, 0.22, 0.41, 0.0476}, 7, 2},
    {"Blues", {0.5, 0, 1, 0.46, 0.85, 0.8, 0.73, 0.875, 0.98, 0, 0.5, 0.47, 0.485, 0, 0.195, 0.18, 0.0476}, 8, 2},
    {"Vox Crunch", {0, 0.5, 0, 1, 0.545, 1, 0.74, 0.92, 0.94, 0, 0.5, 0.47, 0.485, 0, 0.43, 0.51, 0.0476}, 3, 2},
    {"Top Boost", {0, 0.5, 1, 1, 0.545, 1, 0.74, 1, 0.685, 0, 0.5, 0.47, 0.485, 0, 0.45, 0.405, 0.0476}, 4, 2},
    {"Thick Lead", {0, 1, 0, 0.83, 0.53, 0.35, 0.64, 0.81, 0.94, 0, 0.5, 0.47, 0.485, 0, 0.175, 0.235, 0.0476}, 5, 2},
    {"Crunchy Combo", {0, 1, 1, 0.28, 0.53, 0.45, 0.745, 0.695, 0.72, 0, 0.5, 0.47, 0.485, 0.5, 0.36, 0.405, 0.0476}, 6, 2},
    {"DC / AC", {0.5, 0.5, 0, 0.55, 0.525, 1, 0.245, 1, 0.7, 0, 0.5, 0.56, 0.695, 0, 0.31, 0.64, 0.0476}, 9, 2},
    {"British Crunch", {0.5, 0.5, 1, 0.595, 0.525, 1, 0.67, 1, 0.82, 0, 0.5, 0.56, 0.695, 0, 0.31, 0.45, 0.0476}, 10, 2},
    {"Rectified", {1, 0.5, 1, 0.645, 0.385, 0.935, 1, 0.58, 0.665, 0, 0.5, 0.47, 0.485, 0, 0.78, 0.745, 0.0476}, 16, 2},
    {"Modern Crunch", {1, 0.5, 0, 0.65, 0.385, 0.925, 0.34, 0.88, 0.915, 0, 0.5, 0.47, 0.485, 0, 0.59, 0.415, 0.0476}, 15, 2},
    {"Hot Rodded Delay", {0.5, 1, 0, 0.61, 0.53, 1, 0.275, 0.72, 0.6, 0, 0.5, 0.47, 0.485, 1, 0.325, 0.55, 0.0476}, 11, 2},
    {"Supercharged Lead", {0.5, 1, 1, 0.61, 0.53, 1, 0.275, 0.72, 0.6, 0, 0.5, 0.47, 0.485, 0, 0.36, 0.405, 0.0476}, 12, 2},
    {"Rackmount Lead", {1, 1, 0, 0.855, 0.54, 0.48, 0.355, 1, 1, 0, 0.5, 0.47, 0.485, 1, 0.585, 0.745, 0.0476}, 17, 2},
    {"High Gain Rack", {1, 1, 1, 1, 0.6, 1, 0.05, 0.88, 0.595, 0, 0.5, 0.47, 0.485, 0, 0.565, 0.85, 0.0476}, 18, 2},
    {"Brackenfold Combo", {0.5, 0.5, 0, 1, 0.815, 1, 0.635, 0.765, 0.65, 0, 0.5, 0.47, 0.485, 0, 0.57, 0.71, 0.9524}, 9, 21},
    {"Brackenfold Stack", {0.5, 1, 0, 1, 0.815, 1, 0.235, 0.645, 0.65, 0, 0.5, 0.47, 0.485, 0, 0.64, 0.71, 1}, 11, 22},
};
// clang-format on

// Cabinet positions 1..22: the name, and the impulse the position loads (-1: none of its
// own; position 1 switches the cabinet off, position 2 follows the amp model).
struct Cabinet {
  const char* name;
  int impulse;
};
const Cabinet kCabinets[22] = {
    {"OFF", -1},
    {"AUTO-MATCH", -1},
    {"1x12 Tweed A", 1},
    {"1x12 Tweed B", 4},
    {"1x15 Boutique", 5},
    {"2x12 Classic A", 0},
    {"2x12 Classic B", 6},
    {"2x12 Vintage A", 2},
    {"2x12 Vintage B", 3},
    {"2x12 Jazz", 13},
    {"2x12 Boutique", 12},
    {"4x12 Basketweave", 7},
    {"4x12 British Slant", 8},
    {"4x12 British Standard", 9},
    {"4x12 British Vintage", 10},
    {"4x12 Classic", 11},
    {"4x12 Modern A", 15},
    {"4x12 Modern B", 14},
    {"4x12 Custom Lead", 16},
    {"4x12 Custom Shred", 17},
    {"Brackenfold Combo", 18},
    {"Brackenfold Stack", 19},
};

std::unique_ptr<Effect> makeEffect() { return std::unique_ptr<Effect>(new Effect(nullptr)); }

// A text operation's result read from a buffer of n + 1 bytes with guard bytes around it;
// fails the test when anything is written outside.
template <typename F>
std::string guarded(int n, F&& write) {
  std::string memory(static_cast<std::size_t>(n) + 1 + 8, 'q');
  char* text = memory.data() + 4;
  write(text);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(memory[static_cast<std::size_t>(i)], 'q');
    EXPECT_EQ(memory[static_cast<std::size_t>(n) + 1 + 4 + i], 'q');
  }
  const void* end = std::memchr(text, 0, static_cast<std::size_t>(n) + 1);
  EXPECT_NE(end, nullptr) << "no terminator within " << n + 1 << " bytes";
  return end != nullptr ? std::string(text) : std::string();
}

TEST(PublishedTables, FactoryProgramsNamesValuesAndWhatTheySelect) {
  auto fx = makeEffect();
  for (int p = 0; p < kNumPrograms; ++p) {
    const Program& want = kPrograms[p];
    SCOPED_TRACE(want.name);
    bool found = false;
    const std::string name = guarded(24, [&](char* t) {
      found = fx->getProgramNameIndexed(0, p, t);
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(name, want.name);
    // The stored program, before anything selected it: each value converted to float.
    for (int i = 0; i < kNumParams; ++i)
      EXPECT_EQ(fx->programs[p].values[i], static_cast<float>(want.values[i])) << "index " << i;

    fx->setProgram(p);
    EXPECT_EQ(fx->getProgram(), p);
    EXPECT_EQ(guarded(24, [&](char* t) { fx->getProgramName(t); }), want.name);
    for (int i = 0; i < kNumParams; ++i)
      EXPECT_EQ(fx->getParameter(i), static_cast<float>(want.values[i])) << "index " << i;
    EXPECT_EQ(fx->amp.ampModel, want.model);
    EXPECT_EQ(fx->amp.getCabinetType(), want.cabinet);
    // Automatic match loads the model's own impulse; 21 and 22 their fixed ones.
    EXPECT_EQ(fx->amp.cabinet.current,
              want.cabinet == 2 ? want.model - 1 : kCabinets[want.cabinet - 1].impulse);
  }
}

TEST(PublishedTables, CabinetPositionsNamesAndImpulses) {
  auto fx = makeEffect();
  // Position 3 first, so that no later position finds its impulse already loaded by chance.
  fx->setParameter(kParamCabinet, 2.0f / 21.0f);
  for (int p = 1; p <= 22; ++p) {
    const Cabinet& want = kCabinets[p - 1];
    SCOPED_TRACE(want.name);
    const int before = fx->amp.cabinet.current;
    // The value the editor's menu and step buttons send for position p.
    fx->setParameter(kParamCabinet, static_cast<float>(p - 1) / 21.0f);
    EXPECT_EQ(fx->amp.getCabinetType(), p);
    EXPECT_EQ(guarded(8, [&](char* t) { fx->getParameterDisplay(kParamCabinet, t); }),
              std::string(want.name).substr(0, 8));
    if (p == 1)
      EXPECT_EQ(fx->amp.cabinet.current, before);  // off keeps what it holds
    else if (p == 2)
      EXPECT_EQ(fx->amp.cabinet.current, 8);  // program 10's model 9
    else
      EXPECT_EQ(fx->amp.cabinet.current, want.impulse);
  }
  // The full names, as the editor's menu lists them.
  for (int p = 1; p <= 22; ++p) EXPECT_STREQ(cabinetNames[p - 1], kCabinets[p - 1].name);
}

TEST(PublishedTables, ParameterNamesLabelsAndDisplays) {
  struct Row {
    const char* name;
    float value;          // set through setParameter
    const char* display;  // null: a number, shown as 100 x value
  };
  // The selectors show the engine's decoding of the value set; the numbers 0..100.
  const Row rows[kNumParams] = {
      {"Style", 1.0f, "Modern"},   {"Channel", 0.5f, "Crunch"}, {"Type", 0.0f, "Type I"},
      {"Gain", 0.13f, nullptr},    {"Volume", 0.27f, nullptr},  {"Bass", 0.31f, nullptr},
      {"Mids", 0.42f, nullptr},    {"Treble", 0.58f, nullptr},  {"Presence", 0.64f, nullptr},
      {"Gate", 0.75f, nullptr},    {"Mod", 0.0f, "Chorus"},     {"Depth", 0.86f, nullptr},
      {"Speed", 0.97f, nullptr},   {"Delay", 0.5f, "Off"},      {"Level", 0.05f, nullptr},
      {"Time", 0.125f, nullptr},   {"Cabinet", 0.5f, "4x12 Bas"},
  };
  auto fx = makeEffect();
  for (int i = 0; i < kNumParams; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(guarded(8, [&](char* t) { fx->getParameterName(i, t); }), r.name);
    EXPECT_EQ(guarded(8, [&](char* t) { fx->getParameterLabel(i, t); }), "");
    fx->setParameter(i, r.value);
    const std::string shown = guarded(8, [&](char* t) { fx->getParameterDisplay(i, t); });
    if (r.display != nullptr) {
      EXPECT_EQ(shown, r.display);
    } else {
      ASSERT_FALSE(shown.empty());
      EXPECT_NEAR(std::stod(shown), 100.0 * r.value, 0.01) << shown;
    }
  }
  // The selectors' other values, as the engine decodes them.
  const struct {
    int index;
    float value;
    const char* display;
  } more[] = {{0, 0.0f, "Classic"}, {0, 0.5f, "British"}, {1, 0.0f, "Clean"}, {1, 1.0f, "Lead"},
              {2, 1.0f, "Type II"}, {10, 0.5f, "Off"},    {10, 1.0f, "Tremolo"},
              {13, 0.0f, "Reverb"}, {13, 1.0f, "Delay"}};
  for (const auto& m : more) {
    fx->setParameter(m.index, m.value);
    EXPECT_EQ(guarded(8, [&](char* t) { fx->getParameterDisplay(m.index, t); }), m.display)
        << m.index << " " << m.value;
  }
  // Outside 0..16 nothing is written.
  for (int i : {-1, 17}) {
    std::string untouched(9, 'z');
    fx->getParameterName(i, untouched.data());
    fx->getParameterLabel(i, untouched.data());
    EXPECT_EQ(untouched, std::string(9, 'z')) << i;
  }
}

}  // namespace
