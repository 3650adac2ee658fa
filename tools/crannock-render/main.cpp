// crannock-render: runs a WAV file, or the embedded demo clip of a clean electric guitar,
// through a VST 2.4 plug-in file and writes the result as a WAV file.
//
// A regular or new output file is written under a temporary name beside it and renamed only
// when it is complete; on any error (or Ctrl-C) the temporary is removed and an existing file of
// that name is left as it was. A symbolic link is followed to the file it names, which is written
// that way; the link stays. An existing output that is not a regular file (a FIFO, or a device
// such as /dev/null or /dev/stdout on a terminal or pipe) is written directly, once the render is
// complete. Errors are one line on stderr with a non-zero exit status.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/CrannockII.h"
#include "tools/crannock-render/DemoClip.h"
#include "tools/crannock-render/VstHost.h"

namespace crn::render {
namespace {

constexpr const char* kUsage =
    "usage: crannock-render [options] PLUGIN [INPUT.wav]\n"
    "Runs INPUT.wav (or, without it, the built-in demo clip of a clean electric guitar)\n"
    "through the VST 2.4 plug-in file PLUGIN and writes a WAV file.\n"
    "  -o, --output FILE      output file (default: rendered.wav)\n"
    "  -p, --program P        program by number (from 0) or by name\n"
    "  -s, --set PARAM=VALUE  parameter by number or name, VALUE in 0..1; repeatable,\n"
    "                         applied after the program\n"
    "  -b, --block N          block size in samples, 1..8192 (default 512)\n"
    "  -t, --tail SECONDS     silence rendered after the input, 0..60 (default 0)\n"
    "  -f, --format F         output samples: pcm16, pcm24 or float (default pcm24)\n"
    "  -l, --list             list the plug-in's programs, and its parameters as a render\n"
    "                         would use them (after -p and -s), then exit\n"
    "  -q, --quiet            no progress display\n"
    "  -h, --help             this text\n";

struct Options {
  std::string plugin, input, output = "rendered.wav";
  std::optional<std::string> program;
  std::vector<std::pair<std::string, std::string>> settings;
  int block = 512;
  double tail = 0.0;
  int format = SF_FORMAT_PCM_24;
  bool list = false, quiet = false;
};

struct UsageError : Error {
  using Error::Error;
};

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

bool parseNumber(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [stop, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && stop == end && begin != end;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError("option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "-o" || a == "--output") {
      o.output = value();
      if (o.output.empty()) throw UsageError("the output file name is empty");
    } else if (a == "-p" || a == "--program") {
      o.program = value();
      if (o.program->empty()) throw UsageError("the program is empty (give a number or a name)");
    } else if (a == "-s" || a == "--set") {
      std::string s = value();
      size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0)
        throw UsageError("--set needs PARAM=VALUE, got '" + s + "'");
      o.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "-b" || a == "--block") {
      std::string s = value();
      double b;
      if (!parseNumber(s, b) || b != std::floor(b) || b < 1 || b > 8192)
        throw UsageError("block size '" + s + "' is not a whole number in 1..8192");
      o.block = static_cast<int>(b);
    } else if (a == "-t" || a == "--tail") {
      std::string s = value();
      if (!parseNumber(s, o.tail) || !(o.tail >= 0 && o.tail <= 60))
        throw UsageError("tail '" + s + "' is not a number of seconds in 0..60");
    } else if (a == "-f" || a == "--format") {
      std::string s = value();
      if (s == "pcm16")
        o.format = SF_FORMAT_PCM_16;
      else if (s == "pcm24")
        o.format = SF_FORMAT_PCM_24;
      else if (s == "float")
        o.format = SF_FORMAT_FLOAT;
      else
        throw UsageError("unknown format '" + s + "' (pcm16, pcm24 or float)");
    } else if (a == "-l" || a == "--list") {
      o.list = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option '" + a + "' (--help lists the options)");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) throw UsageError("no plug-in file given (--help shows the usage)");
  if (positional.size() > 2) throw UsageError("too many file names (one plug-in, one input)");
  o.plugin = positional[0];
  if (positional.size() == 2) o.input = positional[1];
  return o;
}

// An audio source: a file, or the embedded demo clip through libsndfile's virtual I/O.
class Input {
 public:
  explicit Input(const std::string& path) : name("'" + path + "'") {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
      throw Error("cannot open input " + name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Error("input " + name + " is a directory");
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw Error("cannot read input " + name + ": " + std::strerror(errno));
    file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
      throw Error("input " + name + " is not an audio file libsndfile can read (" +
                  sf_strerror(nullptr) + ")");
    check();
  }
  Input() : name("the demo clip") {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) -> sf_count_t { return static_cast<Memory*>(u)->size; };
    io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
      auto* m = static_cast<Memory*>(u);
      sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->size;
      m->at = std::min(std::max<sf_count_t>(base + offset, 0), m->size);
      return m->at;
    };
    io.read = [](void* out, sf_count_t count, void* u) -> sf_count_t {
      auto* m = static_cast<Memory*>(u);
      sf_count_t n = std::min(count, m->size - m->at);
      std::memcpy(out, m->data + m->at, static_cast<size_t>(n));
      m->at += n;
      return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* u) -> sf_count_t { return static_cast<Memory*>(u)->at; };
    memory = {demoClipData(), static_cast<sf_count_t>(demoClipSize()), 0};
    file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (file == nullptr) throw Error("the built-in demo clip is damaged");
    check();
  }
  ~Input() {
    if (file != nullptr) sf_close(file);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Reads up to n frames into interleaved; returns the frames read (0 at the end).
  sf_count_t read(float* interleaved, sf_count_t n) {
    sf_count_t got = sf_readf_float(file, interleaved, n);
    if (got < 0 || (got < n && sf_error(file) != SF_ERR_NO_ERROR))
      throw Error("reading " + name + " failed: " + sf_strerror(file));
    return got;
  }

  std::string name;
  SF_INFO info{};

 private:
  struct Memory {
    const unsigned char* data;
    sf_count_t size, at;
  };
  // The engine runs only at rates in its range: any other rate would be processed at the
  // engine's previous rate and written at the input's. A refusal closes the file first, as the
  // destructor does not run when a constructor throws.
  void check() {
    std::string problem;
    if (info.channels < 1)
      problem = "input " + name + " has an unusable format (" + std::to_string(info.channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz)";
    else if (!CrannockII::usableRate(info.samplerate))
      problem = "input " + name + " is sampled at " + std::to_string(info.samplerate) +
                " Hz; the plug-in runs at " + hertz(CrannockII::kLowestRate) + " to " +
                hertz(CrannockII::kHighestRate) + " Hz";
    else if (info.frames == 0)
      problem = "input " + name + " holds no samples";
    if (problem.empty()) return;
    sf_close(file);
    file = nullptr;
    throw Error(problem);
  }
  static std::string hertz(double rate) { return std::to_string(std::llround(rate)); }
  SNDFILE* file = nullptr;
  Memory memory{};
};

// The file a path finally names: symbolic links followed one at a time, a relative one against
// the folder of the link. Returns the first name along the way that is not a link, whether it
// exists or not (the end of a dangling link).
std::string followLinks(const std::string& target) {
  std::string path = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n;
    while ((n = readlink(path.c_str(), text.data(), text.size())) == static_cast<ssize_t>(text.size()))
      text.resize(2 * text.size());
    if (n < 0) throw Error("cannot follow the link '" + path + "': " + std::strerror(errno));
    std::string link(text.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = (!link.empty() && link[0] == '/') || slash == std::string::npos
               ? link
               : path.substr(0, slash + 1) + link;
  }
  throw Error("cannot follow the output '" + target + "': " + std::strerror(ELOOP));
}

// A file descriptor closed with its holder.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A file name removed with its holder unless released.
struct Temporary {
  std::string path;
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// Where the render goes. Regular and new files (also those behind links) are written under a
// temporary name beside the file; commit() renames it over the file, and without commit() the
// temporary is removed. Any other existing file (a FIFO, a device) is opened at once, so that a
// refusal comes before the render, and receives the complete WAV file at commit(), copied from an
// unlinked temporary file in $TMPDIR (the WAV header is completed at the end, which a stream
// cannot take back). A directory is refused.
class Output {
 public:
  Output(const std::string& target, int channels, int rate, int format) : target(target) {
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
      throw Error("cannot write the output '" + target + "': " + std::strerror(errno));
    if (exists && S_ISDIR(st.st_mode)) throw Error("output '" + target + "' is a directory");
    struct stat out {};
    sharesStdout_ = exists && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
                    out.st_ino == st.st_ino;
    Descriptor wav;
    if (exists && !S_ISREG(st.st_mode)) {
      // A FIFO blocks here until a reader opens it; Ctrl-C ends the wait.
      device.fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (device.fd < 0 && errno == EINTR) throw Error("interrupted; no output written");
      if (device.fd < 0)
        throw Error("cannot write the output '" + target + "': " + std::strerror(errno));
      const char* tmp = std::getenv("TMPDIR");
      wav.fd = temporaryFile(std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") +
                             "/crannock-render-XXXXXX");
      unlink(temporary.path.c_str());
      temporary.path.clear();
    } else {
      file_ = followLinks(target);
      struct stat named {};
      if (exists && (stat(file_.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
                     named.st_ino != st.st_ino))
        throw Error("cannot follow the output '" + target + "' to the file it names");
      const size_t slash = file_.rfind('/');
      const std::string dir = slash == std::string::npos ? "" : file_.substr(0, slash + 1);
      const std::string base = slash == std::string::npos ? file_ : file_.substr(slash + 1);
      wav.fd = temporaryFile(dir + "." + base + ".partial-XXXXXX");
      fchmod(wav.fd, 0644);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    file = sf_open_fd(wav.fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
      throw Error("cannot write the output '" + target + "': " + sf_strerror(nullptr));
    std::swap(copy.fd, wav.fd);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  ~Output() {
    if (file != nullptr) sf_close(file);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The output is the file that standard output goes to (-o /dev/stdout).
  bool sharesStdout() const { return sharesStdout_; }
  // The name written: the regular file (where the target's links lead), or the target itself.
  const std::string& written() const { return device.fd >= 0 ? target : file_; }

  void write(const float* interleaved, sf_count_t frames) {
    if (sf_writef_float(file, interleaved, frames) != frames)
      throw Error("writing the output '" + target + "' failed: " + sf_strerror(file));
  }
  void commit() {
    int status = sf_close(file);
    file = nullptr;
    if (status != 0) throw Error("finishing the output '" + target + "' failed");
    if (device.fd >= 0) {
      copyToDevice();
    } else {
      if (std::rename(temporary.path.c_str(), file_.c_str()) != 0)
        throw Error("cannot move the output to '" + file_ + "': " + std::strerror(errno));
      temporary.path.clear();
    }
  }

 private:
  int temporaryFile(const std::string& pattern) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
      const size_t slash = pattern.rfind('/');
      throw Error("cannot create the output in '" +
                  (slash == std::string::npos ? std::string(".") : pattern.substr(0, slash + 1)) +
                  "': " + std::strerror(errno));
    }
    temporary.path = name.data();
    return fd;
  }
  void copyToDevice() {
    const std::string failed = "writing the output '" + target + "' failed: ";
    if (lseek(copy.fd, 0, SEEK_SET) != 0) throw Error(failed + std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    while (true) {
      const ssize_t got = ::read(copy.fd, buffer.data(), buffer.size());
      if (got < 0) throw Error(failed + std::strerror(errno));
      if (got == 0) return;
      for (ssize_t at = 0; at < got;) {
        const ssize_t put = ::write(device.fd, buffer.data() + at, static_cast<size_t>(got - at));
        if (put < 0 && errno == EINTR) {
          if (interrupted) throw Error("interrupted; the output '" + target + "' is incomplete");
          continue;
        }
        if (put < 0) throw Error(failed + std::strerror(errno));
        at += put;
      }
    }
  }

  std::string target;
  std::string file_;    // the regular file written: the target, or where its links lead
  Temporary temporary;  // the temporary beside file_, until renamed
  Descriptor device;    // the target, opened for direct writing
  Descriptor copy;      // the WAV file being written
  SNDFILE* file = nullptr;
  bool sharesStdout_ = false;
};

void listPlugin(VstHost& host) {
  std::printf("%s: %d inputs, %d outputs\nprograms:\n", host.effectName().c_str(),
              host.numInputs(), host.numOutputs());
  for (int i = 0; i < host.numPrograms(); ++i)
    std::printf("  %2d  %s\n", i, host.programName(i).c_str());
  std::printf("parameters as a render uses them (program %d):\n", host.program());
  for (int i = 0; i < host.numParams(); ++i)
    std::printf("  %2d  %-8s  %.4f  %s\n", i, host.parameterName(i).c_str(), host.parameter(i),
                host.parameterDisplay(i).c_str());
}

std::string absolute(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string r = resolved;
  std::free(resolved);
  return r;
}

int run(const Options& o) {
  VstHost host(o.plugin);

  // Everything the user gave is checked before any audio is produced; the plug-in is opened
  // first, as hosts do before they ask it anything. A list needs no input: it opens the
  // plug-in at the demo clip's rate.
  std::unique_ptr<Input> input;
  if (!o.list)
    input = o.input.empty() ? std::make_unique<Input>() : std::make_unique<Input>(o.input);
  const int fileChannels = input ? input->info.channels : 1;
  const int ins = host.numInputs(), outs = host.numOutputs();
  if (fileChannels > std::max(ins, 1))
    throw Error("input " + input->name + " has " + std::to_string(fileChannels) +
                " channels; the plug-in takes " + std::to_string(ins));
  const double rate = input ? input->info.samplerate : 44100.0;
  host.open(rate, o.block);
  int program = o.program ? host.findProgram(*o.program) : -1;
  std::vector<std::pair<int, float>> settings;
  for (const auto& [key, text] : o.settings) {
    int index = host.findParameter(key);
    double v;
    if (!parseNumber(text, v) || !(v >= 0.0 && v <= 1.0))
      throw Error("value '" + text + "' for parameter '" + key + "' is not a number in 0..1");
    settings.emplace_back(index, static_cast<float>(v));
  }

  if (program >= 0) host.setProgram(program);
  for (auto [index, value] : settings) host.setParameter(index, value);
  if (o.list) {
    listPlugin(host);
    return 0;
  }
  const int used = host.numPrograms() > 0 ? host.program() : -1;
  Output output(o.output, outs, input->info.samplerate, o.format);
  // With the output on standard output, the summary must not end up inside the WAV stream.
  FILE* report = output.sharesStdout() ? stderr : stdout;
  host.resume();

  const int block = o.block;
  std::vector<float> fileBlock(static_cast<size_t>(block) * fileChannels);
  std::vector<float> outBlock(static_cast<size_t>(block) * outs);
  std::vector<std::vector<float>> inBuffers(static_cast<size_t>(ins), std::vector<float>(block));
  std::vector<std::vector<float>> outBuffers(static_cast<size_t>(outs), std::vector<float>(block));
  std::vector<float*> inPointers(static_cast<size_t>(std::max(ins, 1)), nullptr);
  std::vector<float*> outPointers(static_cast<size_t>(outs));
  for (int c = 0; c < ins; ++c) inPointers[c] = inBuffers[c].data();
  for (int c = 0; c < outs; ++c) outPointers[c] = outBuffers[c].data();
  std::vector<float> scratchIn(block);  // a plug-in without inputs still gets a silent one
  if (ins == 0) inPointers[0] = scratchIn.data();

  const sf_count_t tailFrames = static_cast<sf_count_t>(std::llround(o.tail * rate));
  const sf_count_t totalFrames = input->info.frames + tailFrames;
  const bool progress = !o.quiet && isatty(STDERR_FILENO);
  sf_count_t done = 0, tailDone = 0, nonFinite = 0, overFullScale = 0;
  const bool integerFormat = o.format != SF_FORMAT_FLOAT;  // clips samples beyond +-1
  bool inputEnded = false;
  double processSeconds = 0;
  auto lastShown = std::chrono::steady_clock::now();
  const auto started = lastShown;

  while (true) {
    if (interrupted) throw Error("interrupted; no output written");
    sf_count_t n = 0;
    if (!inputEnded) {
      n = input->read(fileBlock.data(), block);
      if (n == 0) inputEnded = true;
    }
    if (inputEnded) {
      n = std::min<sf_count_t>(block, tailFrames - tailDone);
      if (n <= 0) break;
      std::fill(fileBlock.begin(), fileBlock.end(), 0.0f);
      tailDone += n;
    }
    for (int c = 0; c < ins; ++c)
      for (sf_count_t i = 0; i < n; ++i)
        inBuffers[c][i] = c < fileChannels ? fileBlock[i * fileChannels + c] : 0.0f;
    auto t0 = std::chrono::steady_clock::now();
    host.process(inPointers.data(), outPointers.data(), static_cast<int>(n));
    processSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int c = 0; c < outs; ++c)
      for (sf_count_t i = 0; i < n; ++i) {
        float v = outBuffers[c][i];
        if (!std::isfinite(v)) {
          ++nonFinite;
          v = 0.0f;
        }
        if (integerFormat && std::fabs(v) > 1.0f) ++overFullScale;
        outBlock[i * outs + c] = v;
      }
    output.write(outBlock.data(), n);
    done += n;
    if (progress) {
      auto now = std::chrono::steady_clock::now();
      if (done == n || now - lastShown > std::chrono::milliseconds(100)) {
        lastShown = now;
        double share = totalFrames > 0 ? 100.0 * done / totalFrames : 100.0;
        std::fprintf(stderr, "\rrendering %5.1f%%  %.1f of %.1f s", share, done / rate,
                     totalFrames / rate);
        std::fflush(stderr);
      }
    }
  }
  host.suspend();
  output.commit();
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");

  double seconds = done / rate;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(report, "rendered %.2f s of %s at %d Hz through %s", seconds, input->name.c_str(),
               input->info.samplerate, host.effectName().c_str());
  if (used >= 0) std::fprintf(report, " (program %d, %s)", used, host.programName(used).c_str());
  std::fprintf(report, "\nprocessing took %.3f s (%.3f s in all): real-time factor %.1f\n",
               processSeconds, wall, processSeconds > 0 ? seconds / processSeconds : 0.0);
  if (nonFinite > 0)
    std::fprintf(report, "warning: the plug-in produced %lld non-finite samples, written as 0\n",
                 static_cast<long long>(nonFinite));
  if (overFullScale > 0)
    std::fprintf(report,
                 "warning: %lld of %lld samples (%.1f %%) exceed full scale and are clipped in %s; "
                 "use -f float or a lower Volume\n",
                 static_cast<long long>(overFullScale), static_cast<long long>(done * outs),
                 100.0 * static_cast<double>(overFullScale) / static_cast<double>(done * outs),
                 o.format == SF_FORMAT_PCM_16 ? "pcm16" : "pcm24");
  std::fprintf(report, "wrote %s\n", absolute(output.written()).c_str());
  return 0;
}

}  // namespace
}  // namespace crn::render

int main(int argc, char** argv) {
  using namespace crn::render;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away (-o /dev/stdout into a pipe) is a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(parseOptions(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "crannock-render: %s\n", e.what());
    return 2;
  } catch (const Error& e) {
    std::fprintf(stderr, "crannock-render: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crannock-render: %s\n", e.what());
    return 1;
  }
}
