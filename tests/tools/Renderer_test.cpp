// crannock-render end to end against the test gain plug-in: rendering a file and the demo
// clip, programs and parameters by name and number, each kind of output target, and every bad
// input refused with one line on stderr, a non-zero exit and no output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

  // env: variable settings for the renderer's environment ("NAME=value ...").
  Result render(const std::string& args, const std::string& env = "") {
    std::string command = env + " " + std::string(CRN_RENDER) + " " + args + " >" + dir +
                          "/stdout 2>" + dir + "/stderr";
    int status = std::system(command.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/stdout"),
             slurp(dir + "/stderr")};
    unlink((dir + "/stdout").c_str());
    unlink((dir + "/stderr").c_str());
    return r;
  }
  // The folder holds exactly these names (no partial outputs left behind).
  std::vector<std::string> files() { return files(dir); }
  static std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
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
  // The plug-in's own program (0, "Unity": Gain 0.5 shown as 1.00, Invert off).
  EXPECT_NE(r.out.find("(program 0):\n   0  Gain      0.5000  1.00\n   1  Invert    0.0000  Off\n"),
            std::string::npos)
      << r.out;
}

// The list shows what a render with the same -p and -s would run with, and the summary of a
// render names the program it ran.
TEST_F(Renderer, ListsTheValuesARenderUsesAndNamesTheProgram) {
  Result r = render(plugin + " --list -p 'Double Inverted' -s Gain=0.25");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(program 2):\n   0  Gain      0.2500  0.50\n   1  Invert    1.0000  On\n"),
            std::string::npos)
      << r.out;
  r = render(plugin + " --list -s Invert=1 -p 1");  // the settings come after the program
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(program 1):\n   0  Gain      0.0000  0.00\n   1  Invert    1.0000  On\n"),
            std::string::npos)
      << r.out;

  const struct {
    std::string args, program;
  } cases[] = {{"", "(program 0, Unity)"},
               {" -p silent", "(program 1, Silent)"},
               {" -p 2 -s Gain=0.5", "(program 2, Double Inverted)"}};
  for (const auto& c : cases) {
    r = render(plugin + " " + dir + "/in.wav" + c.args + " -o " + dir + "/out.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("through Test Gain " + c.program + "\n"), std::string::npos) << r.out;
  }
}

// Rates the plug-in runs at are 8 kHz to 384 kHz: others are refused before any output, as is
// a file without samples.
TEST_F(Renderer, RefusesRatesOutsideThePluginsRangeAndEmptyInput) {
  const struct {
    int rate;
    bool accepted;
  } rates[] = {{1000, false}, {4000, false},   {7999, false},   {8000, true},
               {44100, true}, {384000, true},  {384001, false}, {768000, false}};
  std::ofstream(dir + "/out.wav") << "previous result";
  for (const auto& c : rates) {
    Audio a;
    a.rate = c.rate;
    a.channels = 1;
    for (int i = 0; i < 500; ++i) a.samples.push_back(0.25f * std::sin(0.1f * i));
    writeWav(dir + "/rate.wav", a);
    Result r = render(plugin + " " + dir + "/rate.wav -f float -o " + dir + "/out.wav");
    if (c.accepted) {
      ASSERT_EQ(r.status, 0) << c.rate << ": " << r.err;
      const Audio out = readWav(dir + "/out.wav");
      EXPECT_EQ(out.rate, c.rate);
      ASSERT_EQ(out.frames(), a.frames()) << c.rate;
      for (size_t i = 0; i < a.frames(); ++i) ASSERT_EQ(out.samples[2 * i], a.samples[i]) << c.rate;
      std::ofstream(dir + "/out.wav") << "previous result";
    } else {
      EXPECT_EQ(r.status, 1) << c.rate;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "crannock-render: input '" + dir + "/rate.wav' is sampled at " +
                           std::to_string(c.rate) + " Hz; the plug-in runs at 8000 to 384000 Hz\n");
      EXPECT_EQ(slurp(dir + "/out.wav"), "previous result") << c.rate;
    }
  }
  Audio empty;
  empty.rate = 48000;
  empty.channels = 2;
  writeWav(dir + "/empty.wav", empty);
  for (const char* tail : {"", " -t 1"}) {
    Result r = render(plugin + " " + dir + "/empty.wav" + tail + " -o " + dir + "/out.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "crannock-render: input '" + dir + "/empty.wav' holds no samples\n");
    EXPECT_EQ(slurp(dir + "/out.wav"), "previous result");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"empty.wav", "in.wav", "out.wav", "rate.wav"}));
}

// A symbolic link is followed, relative links from their own folder, and the file it names is
// replaced as a plain target is (complete or not at all); the links stay as they were. A
// dangling link creates the file it names.
TEST_F(Renderer, WritesTheFileALinkNamesAndKeepsTheLink) {
  const std::string data = dir + "/data", links = dir + "/links";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
  std::ofstream(data + "/real.wav") << "previous result";
  std::ofstream(data + "/plain.wav") << "previous result";
  ASSERT_EQ(symlink("hop.wav", (links + "/chain.wav").c_str()), 0);
  ASSERT_EQ(symlink("../data/real.wav", (links + "/hop.wav").c_str()), 0);
  ASSERT_EQ(symlink("../data/made.wav", (links + "/new.wav").c_str()), 0);
  const auto linkText = [](const std::string& link) {
    char text[256] = {};
    return readlink(link.c_str(), text, sizeof text - 1) > 0 ? std::string(text) : std::string();
  };
  const auto isDoubledInverted = [&](const std::string& file) {
    const Audio out = readWav(file);
    if (out.rate != input.rate || out.samples.size() != input.samples.size()) return false;
    for (size_t i = 0; i < out.samples.size(); ++i)
      if (out.samples[i] != -2.0f * input.samples[i]) return false;
    return true;
  };
  const std::string render2 = plugin + " " + dir + "/in.wav -p 2 -f float -o ";

  Result r = render(plugin + " " + dir + "/in.wav -s Gain=2 -o " + links + "/chain.wav");
  EXPECT_EQ(r.status, 1);  // refused: the file behind the links is left as it was
  EXPECT_EQ(slurp(data + "/real.wav"), "previous result");

  for (const std::string& target : {links + "/chain.wav", links + "/new.wav", data + "/plain.wav"}) {
    r = render(render2 + target);
    ASSERT_EQ(r.status, 0) << target << ": " << r.err;
  }
  EXPECT_TRUE(isDoubledInverted(data + "/real.wav"));
  EXPECT_TRUE(isDoubledInverted(data + "/made.wav"));
  EXPECT_TRUE(isDoubledInverted(data + "/plain.wav"));
  EXPECT_EQ(linkText(links + "/chain.wav"), "hop.wav");
  EXPECT_EQ(linkText(links + "/hop.wav"), "../data/real.wav");
  EXPECT_EQ(linkText(links + "/new.wav"), "../data/made.wav");
  EXPECT_EQ(files(links), (std::vector<std::string>{"chain.wav", "hop.wav", "new.wav"}));
  EXPECT_EQ(files(data), (std::vector<std::string>{"made.wav", "plain.wav", "real.wav"}));
  r = render(render2 + links + "/chain.wav");
  EXPECT_NE(r.out.find("wrote " + data + "/real.wav\n"), std::string::npos) << r.out;
}

// An existing output that is not a regular file is written directly, once the render is complete:
// a FIFO keeps being a FIFO and hands over the whole WAV file, /dev/null stays the device, and
// /dev/stdout into a pipe carries the WAV file alone (the summary goes to stderr). Nothing is
// left beside them or in $TMPDIR. Bad input is refused before the FIFO is opened.
TEST_F(Renderer, WritesAFifoOrADeviceDirectly) {
  const std::string fifo = dir + "/out.fifo", tmp = "TMPDIR=" + dir + " timeout 60";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string args = plugin + " " + dir + "/in.wav -p 2 -f float -o ";
  ASSERT_EQ(render(args + dir + "/reference.wav").status, 0);
  const std::string reference = slurp(dir + "/reference.wav");
  ASSERT_GT(reference.size(), 4u * input.samples.size());
  ASSERT_EQ(unlink((dir + "/reference.wav").c_str()), 0);
  // Two renders of the same audio differ only in the time stamp of the float WAV PEAK chunk.
  const auto sameAudio = [&](const std::string& wav) {
    std::ofstream(dir + "/received.wav") << wav;
    const Audio a = readWav(dir + "/received.wav");
    unlink((dir + "/received.wav").c_str());
    std::vector<float> expected;
    for (float v : input.samples) expected.push_back(-2.0f * v);
    return wav.size() == reference.size() && a.rate == input.rate && a.samples == expected;
  };

  Result r = render(plugin + " " + dir + "/in.wav -s Gain=2 -o " + fifo, tmp);
  EXPECT_EQ(r.status, 1) << r.err;  // no reader: it would wait forever had it opened the FIFO
  EXPECT_NE(r.err.find("not a number in 0..1"), std::string::npos) << r.err;

  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    if (fd >= 0) {
      char buffer[1 << 14];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
      close(fd);
    }
    done = true;
  });
  r = render(args + fifo, tmp);
  // Should the renderer not have opened the FIFO, the reader still waits: an empty writer ends it.
  while (!done) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  ASSERT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_TRUE(sameAudio(received)) << received.size() << " bytes received";

  // Only a renderer that has just written a FIFO directly gets /dev/null: one that replaced its
  // target instead would, run as root, replace the machine's /dev/null. Should it still do so,
  // root puts the device back before the test fails.
  struct stat before {}, after {};
  ASSERT_EQ(lstat("/dev/null", &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  r = render(args + "/dev/null", tmp);
  ASSERT_EQ(lstat("/dev/null", &after), 0);
  if (!S_ISCHR(after.st_mode) && getuid() == 0) {
    unlink("/dev/null");
    mknod("/dev/null", S_IFCHR | 0666, before.st_rdev);
    chmod("/dev/null", 0666);
    FAIL() << "the renderer replaced /dev/null (the device is back)";
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote /dev/null\n"), std::string::npos) << r.out;
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  for (const std::string& name : files("/dev"))
    EXPECT_EQ(name.find(".partial-"), std::string::npos) << "/dev/" << name;

  const std::string piped = dir + "/piped.wav";
  const int status = std::system((tmp + " " + std::string(CRN_RENDER) + " " + args +
                                  "/dev/stdout 2>" + dir + "/stderr | cat >" + piped)
                                     .c_str());
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(sameAudio(slurp(piped)));
  const std::string err = slurp(dir + "/stderr");
  EXPECT_NE(err.find("through Test Gain (program 2, Double Inverted)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("wrote /dev/stdout\n"), std::string::npos) << err;
  unlink(piped.c_str());
  unlink((dir + "/stderr").c_str());
  EXPECT_EQ(files(), (std::vector<std::string>{"in.wav", "out.fifo"}));
}

TEST_F(Renderer, BadInputIsRefusedWithOneLineAndNoOutput) {
  std::ofstream(dir + "/notes.txt") << "this is not audio\n";
  std::ofstream(dir + "/fake.so") << "not a shared library\n";
  std::ofstream(dir + "/out.wav") << "previous result";
  mkdir((dir + "/folder.wav").c_str(), 0755);
  ASSERT_EQ(symlink("folder.wav", (dir + "/to-folder.wav").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/out.wav", (dir + "/to-nowhere.wav").c_str()), 0);
  ASSERT_EQ(symlink("loop.wav", (dir + "/loop.wav").c_str()), 0);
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
      {plugin + " " + in + " -p 3" + out, "program 3 is out of range (the plug-in has programs 0..2)"},
      {plugin + " " + in + " -p -1" + out, "program -1 is out of range"},
      {plugin + " " + in + " -p 99999999999" + out, "program 99999999999 is out of range"},
      {plugin + " " + in + " -p ''" + out, "the program is empty"},
      {plugin + " " + in + " -s Drive=0.5" + out, "unknown parameter name 'Drive'"},
      {plugin + " " + in + " -s 2=0.5" + out, "parameter 2 is out of range (the plug-in has parameters 0..1)"},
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
      {plugin + " " + in + " -o " + dir + "/to-folder.wav", "is a directory"},
      {plugin + " " + in + " -o " + dir + "/to-nowhere.wav", "cannot create the output in '" + dir + "/nowhere/'"},
      {plugin + " " + in + " -o " + dir + "/loop.wav", "Too many levels of symbolic links"},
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
  EXPECT_EQ(files(), (std::vector<std::string>{"fake.so", "folder.wav", "in.wav", "loop.wav",
                                               "notes.txt", "out.wav", "to-folder.wav",
                                               "to-nowhere.wav"}));
}

}  // namespace
