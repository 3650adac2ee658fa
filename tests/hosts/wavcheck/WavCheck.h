// Figures by which the host tests judge a WAV file of what a host played through the plug-in.
#pragma once

#include <string>
#include <vector>

namespace crntest {

struct WavAudio {
  int channels = 0;
  int rate = 0;
  std::vector<double> samples;  // interleaved, as read (no scaling of float files)
  long frames() const;
};

// Reads any file libsndfile knows; false with a one-line reason in `error` otherwise.
bool readWav(const std::string& path, WavAudio& audio, std::string& error);

struct WavFigures {
  long frames = 0;
  long nonFinite = 0;       // NaN and infinite samples
  double peak = 0.0;        // of the finite samples
  double quietestDb = 0.0;  // lowest per-channel RMS in dBFS (-400 for digital silence)
};
WavFigures measure(const WavAudio& audio);

// Passes when there is at least one frame, every sample is finite and every channel's RMS is
// above -80 dBFS; otherwise false with the reason in `error`.
bool soundsValid(const WavFigures& figures, std::string& error);

// Relative L2 distance between the averaged magnitude spectra (Hann window, 4096 points, half
// overlap, channels summed) of two recordings: 0 for the same steady sound whatever its phase,
// |g - 1| for the same sound scaled by g.
double spectralDistance(const WavAudio& a, const WavAudio& b);

}  // namespace crntest
