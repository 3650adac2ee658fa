// crannock-render end to end against the test gain plug-in: rendering a file and the demo
// clip, programs and parameters by name and number, and every bad input refused with one
// line on stderr, a non-zero exit and no output file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int status;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Audio {
  int rate = 0, channels = 0;
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

Audio readWav(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

void writeWav(const std::string& path, const Audio& a) {
  SF_INFO info{};
  info.samplerate = a.rate;
  info.channels = a.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, a.samples.data(), static_cast<sf_count_t>(a.frames()));
  sf_close(f);
}

class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crn-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // A stereo 48 kHz input: different sines left and right.
    input.rate = 48000;
    input.channels = 2;
    for (int i = 0; i < 4800; ++i) {
      input.samples.push_back(0.4f * std::sin(0.05f * i));
      input.samples.push_back(0.3f * std::cos(0.031f * i));
    }
    writeWav(dir + "/in.wav", input);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  Result render(const std::string& args) {
    std::string command = std::string(CRN_RENDER) + " " + args + " >" + dir + "/stdout 2>" + dir +
                          "/stderr";
    int status = std::system(command.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/stdout"),
             slurp(dir + "/stderr")};
    unlink((dir + "/stdout").c_str());
    unlink((dir + "/stderr").c_str());
    return r;
  }
  // The folder holds exactly these names (no partial outputs left behind).
  std::vector<std::string> files() {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir;
  Audio input;
  const std::string plugin = CRN_TEST_GAIN_PLUGIN;
};

TEST_F(Renderer, RendersAFileThroughAProgramByName) {
  Result r = render(plugin + " " + dir + "/in.wav -p 'double inverted' -f float -o " + dir +
                    "/out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress display off a terminal
  EXPECT_NE(r.out.find("real-time factor"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("wrote " + dir + "/out.wav"), std::string::npos) << r.out;
  Audio out = readWav(dir + "/out.wav");
  EXPECT_EQ(out.rate, 48000);
  ASSERT_EQ(out.channels, 2);
  ASSERT_EQ(out.frames(), input.frames());
  for (size_t i = 0; i < out.samples.size(); ++i)
    ASSERT_EQ(out.samples[i], -2.0f * input.samples[i]) << i;
  EXPECT_EQ(files(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(Renderer, ParametersByNameAndNumberAfterTheProgram) {
  Result r = render(plugin + " " + dir + "/in.wav -p 2 -s GAIN=0.25 -s 1=0 -b 7 -t 0.01 -f float -o " +
                    dir + "/out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  Audio out = readWav(dir + "/out.wav");
  ASSERT_EQ(out.frames(), input.frames() + 480);  // 10 ms of tail at 48 kHz
  for (size_t i = 0; i < input.samples.size(); ++i)
    ASSERT_EQ(out.samples[i], 0.5f * input.samples[i]) << i;
  for (size_t i = input.samples.size(); i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], 0.0f);
}

// Integer formats clip beyond full scale: the renderer says how many samples it clipped, on one
// line, and only then; float output keeps them.
TEST_F(Renderer, SaysHowManySamplesAnIntegerFormatClips) {
  Audio loud;
  loud.rate = 48000;
  loud.channels = 2;
  int over = 0;  // Gain 1 doubles every sample: those above 0.5 end beyond full scale
  for (int i = 0; i < 4800; ++i) {
    loud.samples.push_back(0.75f * std::sin(0.05f * i));
    loud.samples.push_back(0.3f * std::cos(0.031f * i));
    over += std::fabs(loud.samples[loud.samples.size() - 2]) > 0.5f;
  }
  ASSERT_GT(over, 1000);
  writeWav(dir + "/loud.wav", loud);
  const auto warnings = [](const std::string& out) {
    int lines = 0;
    for (size_t at = out.find("full scale"); at != std::string::npos; at = out.find("full scale", at + 1)) ++lines;
    return lines;
  };
  for (const char* format : {"pcm16", "pcm24"}) {
    Result r = render(plugin + " " + dir + "/loud.wav -s Gain=1 -f " + format + " -o " + dir + "/out.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    char line[200];
    std::snprintf(line, sizeof line,
                  "warning: %d of 9600 samples (%.1f %%) exceed full scale and are clipped in %s; "
                  "use -f float or a lower Volume\n",
                  over, 100.0 * over / 9600, format);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(warnings(r.out), 1) << r.out;
    const Audio out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.frames(), loud.frames());
    for (size_t i = 0; i < out.samples.size(); ++i)
      if (std::fabs(loud.samples[i]) > 0.5f) {
        ASSERT_GE(std::fabs(out.samples[i]), 0.9999f) << i;
      }
  }
  Result r = render(plugin + " " + dir + "/loud.wav -s Gain=1 -f float -o " + dir + "/out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.out), 0) << r.out;
  EXPECT_EQ(readWav(dir + "/out.wav").samples, [&] {
    std::vector<float> doubled;
    for (float v : loud.samples) doubled.push_back(2.0f * v);
    return doubled;
  }());
  r = render(plugin + " " + dir + "/loud.wav -f pcm16 -o " + dir + "/out.wav");  // unity gain
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.out), 0) << r.out;
}

TEST_F(Renderer, RendersTheDemoClipWithoutInput) {
  Result r = render(plugin + " -q -o " + dir + "/demo.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("the demo clip"), std::string::npos) << r.out;
  Audio out = readWav(dir + "/demo.wav");
  Audio clip = readWav(CRN_DEMO_CLIP);
  ASSERT_EQ(out.rate, 44100);
  ASSERT_EQ(out.channels, 2);
  ASSERT_EQ(out.frames(), clip.frames());
  // Unity gain; the mono clip feeds the first input and the second input is silent.
  float peak = 0;
  for (size_t i = 0; i < clip.frames(); ++i) {
    ASSERT_NEAR(out.samples[2 * i], clip.samples[i], 1.0f / (1 << 22)) << i;
    ASSERT_EQ(out.samples[2 * i + 1], 0.0f);
    peak = std::max(peak, std::fabs(out.samples[2 * i]));
  }
  EXPECT_GT(peak, 0.45f);
}

TEST_F(Renderer, ShowsProgressOnlyOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // script(1) gives the renderer a terminal and records what it shows there.
  std::string command = "script -qec \"" + std::string(CRN_RENDER) + " " + plugin + " -o " + dir +
                        "/out.wav\" " + dir + "/typescript >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string shown = slurp(dir + "/typescript");
  EXPECT_NE(shown.find("rendering"), std::string::npos) << shown;
  EXPECT_NE(shown.find("real-time factor"), std::string::npos) << shown;
  Result quiet = render(plugin + " -o " + dir + "/out.wav");
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Renderer, ListsProgramsAndParameters) {
  Result r = render(plugin + " --list");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* s : {"Test Gain", "Unity", "Silent", "Double Inverted", "Gain", "Invert"})
    EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST_F(Renderer, BadInputIsRefusedWithOneLineAndNoOutput) {
  std::ofstream(dir + "/notes.txt") << "this is not audio\n";
  std::ofstream(dir + "/fake.so") << "not a shared library\n";
  std::ofstream(dir + "/out.wav") << "previous result";
  mkdir((dir + "/folder.wav").c_str(), 0755);
  const std::string in = dir + "/in.wav";
  const std::string out = " -o " + dir + "/out.wav";
  struct Case {
    std::string args, expect;  // expect: a piece of the message
  };
  const Case cases[] = {
      {plugin + " " + dir + "/missing.wav" + out, "No such file"},
      {plugin + " " + dir + "/folder.wav" + out, "is a directory"},
      {plugin + " " + dir + "/notes.txt" + out, "not an audio file"},
      {plugin + " " + in + " -p Crunch" + out, "unknown program name 'Crunch'"},
      {plugin + " " + in + " -p 3" + out, "program 3 does not exist"},
      {plugin + " " + in + " -s Drive=0.5" + out, "unknown parameter name 'Drive'"},
      {plugin + " " + in + " -s 2=0.5" + out, "parameter 2 does not exist"},
      {plugin + " " + in + " -s Gain=1.5" + out, "not a number in 0..1"},
      {plugin + " " + in + " -s Gain=-0.1" + out, "not a number in 0..1"},
      {plugin + " " + in + " -s Gain=nan" + out, "not a number in 0..1"},
      {plugin + " " + in + " -s Gain=inf" + out, "not a number in 0..1"},
      {plugin + " " + in + " -s Gain=0.5x" + out, "not a number in 0..1"},
      {plugin + " " + in + " -s Gain" + out, "PARAM=VALUE"},
      {plugin + " " + in + " -b 0" + out, "block size"},
      {plugin + " " + in + " --frobnicate" + out, "unknown option"},
      {plugin + " " + in + " -o " + dir + "/nowhere/out.wav", "cannot create the output"},
      {plugin + " " + in + " -o " + dir + "/folder.wav", "is a directory"},
      {dir + "/missing.so " + in + out, "No such file"},
      {dir + "/fake.so " + in + out, "cannot load plug-in"},
      {dir + "/notes.txt " + in + out, "cannot load plug-in"},
      {std::string(CRN_TEST_NO_ENTRY) + " " + in + out, "not a VST 2.4 plug-in"},
      {std::string(CRN_TEST_NULL_ENTRY) + " " + in + out, "created no effect"},
      {std::string(CRN_TEST_BAD_MAGIC) + " " + in + out, "no VST effect record"},
      {"", "no plug-in file"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (getuid() != 0) {  // permissions do not stop root
    std::ofstream(dir + "/locked.wav") << "x";
    chmod((dir + "/locked.wav").c_str(), 0);
    all.push_back({plugin + " " + dir + "/locked.wav" + out, "Permission denied"});
  }
  for (const Case& c : all) {
    Result r = render(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err.rfind("crannock-render: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(slurp(dir + "/out.wav"), "previous result") << c.args;
  }
  unlink((dir + "/locked.wav").c_str());
  EXPECT_EQ(files(), (std::vector<std::string>{"fake.so", "folder.wav", "in.wav", "notes.txt",
                                               "out.wav"}));
}

}  // namespace
