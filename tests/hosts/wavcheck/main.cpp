// crn-host-wav-check: judges a WAV file of what a host played through the plug-in.
//
//   crn-host-wav-check OUTPUT.wav [INPUT.wav]
//
// OUTPUT must hold at least one frame, only finite samples and some signal (every channel's RMS
// above -80 dBFS). With INPUT (the same host's recording with the plug-in deactivated), INPUT must
// pass the same checks and the two must differ: a spectral distance above 0.05, which does not
// depend on where a steady test tone's phase stood when each recording began. Prints one line of
// figures per file; exits 0 when every check holds, 1 otherwise, 2 on bad usage.
#include <cstdio>

#include "tests/hosts/wavcheck/WavCheck.h"

namespace {

bool judge(const char* path, crntest::WavAudio& audio) {
  std::string error;
  if (!crntest::readWav(path, audio, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  crntest::WavFigures f = crntest::measure(audio);
  std::printf("%s: %ld frames, %d channels, %d Hz, peak %.4f, quietest channel RMS %.1f dBFS\n",
              path, f.frames, audio.channels, audio.rate, f.peak, f.quietestDb);
  if (!crntest::soundsValid(f, error)) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: crn-host-wav-check OUTPUT.wav [INPUT.wav]\n");
    return 2;
  }
  crntest::WavAudio output;
  if (!judge(argv[1], output)) return 1;
  if (argc == 2) return 0;
  crntest::WavAudio input;
  if (!judge(argv[2], input)) return 1;
  const double distance = crntest::spectralDistance(output, input);
  std::printf("spectral distance output vs input: %.4f (needs > 0.05)\n", distance);
  if (!(distance > 0.05)) {
    std::fprintf(stderr, "the output does not differ from the input\n");
    return 1;
  }
  return 0;
}
