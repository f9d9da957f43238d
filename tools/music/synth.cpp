// Synthesis of the song's samples: additive oscillators for everything tonal
// (no aliasing, exact loop periods), filtered noise for drums and washes.
// Used by the song builder.

#include "music/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/numbers.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMiddleC = 261.6255653005986;  // MIDI 60, the pitch of note C-5

// Fixed-seed generator: the same noise on every build.
struct Noise {
  std::uint32_t state;
  explicit Noise(std::uint32_t seed) : state(seed) {}
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

std::size_t frames(double seconds) { return static_cast<std::size_t>(truncate(seconds * kRate)); }

// Raised-cosine ramp from 0 to 1 over [0, length).
double ramp(double t, double length) { return t >= length ? 1.0 : 0.5 - 0.5 * std::cos(kPi * t / length); }

// Scales to peak 0.95 of full scale and rounds into the sample.
ItwSample finish(std::vector<double> wave, const char* name, const char* fileName) {
  double peak = 1e-9;
  for (double v : wave) peak = std::max(peak, std::fabs(v));
  ItwSample s;
  s.name = name;
  s.fileName = fileName;
  s.bits = 16;
  s.frames.reserve(wave.size());
  for (double v : wave) s.frames.push_back(static_cast<std::int16_t>(roundNearest(v / peak * 0.95 * 32767.0)));
  s.c5Speed = static_cast<std::uint32_t>(kRate);
  return s;
}

// A tonal sample whose fundamental is f0: note n then sounds MIDI n.
void tune(ItwSample& s, double f0, double rate = kRate) {
  s.c5Speed = static_cast<std::uint32_t>(roundNearest(rate * kMiddleC / f0));
}

// Fades the last `seconds` of a one-shot sample to zero, so it ends silently.
void fadeTail(std::vector<double>& w, double seconds) {
  std::size_t n = std::min(w.size(), frames(seconds));
  for (std::size_t i = 0; i < n; i++) w[w.size() - 1 - i] *= ramp(static_cast<double>(i), static_cast<double>(n));
}

struct OnePole {  // low-pass, coefficient from a cut-off in Hz
  double a, y = 0;
  explicit OnePole(double cutoff) : a(1.0 - std::exp(-2.0 * kPi * cutoff / kRate)) {}
  double low(double x) { return y += a * (x - y); }
  double high(double x) { return x - low(x); }
};

// A small room: four feedback combs and two all-passes (the classic
// Schroeder layout), mixed under the dry sound; w grows by `tail` seconds.
void room(std::vector<double>& w, double tail, double wet, double feedback) {
  static const std::size_t kComb[4] = {1116, 1188, 1277, 1356};
  static const std::size_t kAllPass[2] = {556, 441};
  std::vector<double> dry = w;
  dry.resize(w.size() + frames(tail), 0.0);
  std::vector<double> out(dry.size(), 0.0);
  for (std::size_t d : kComb) {
    std::vector<double> line(d, 0.0);
    double damp = 0;
    for (std::size_t i = 0; i < dry.size(); i++) {
      double y = line[i % d];
      damp = 0.7 * y + 0.3 * damp;  // darker with every pass
      line[i % d] = dry[i] + feedback * damp;
      out[i] += y / 4;
    }
  }
  for (std::size_t d : kAllPass) {
    std::vector<double> line(d, 0.0);
    for (std::size_t i = 0; i < out.size(); i++) {
      double b = line[i % d];
      line[i % d] = out[i] + 0.5 * b;
      out[i] = b - 0.5 * line[i % d];
    }
  }
  w.assign(dry.size(), 0.0);
  for (std::size_t i = 0; i < w.size(); i++) w[i] = dry[i] + wet * out[i];
}

// Inharmonic square partials that make cymbals and hats metallic.
double metal(double t) {
  static const double kRatios[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  double v = 0;
  for (double f : kRatios) v += std::sin(2 * kPi * f * 2.0 * t) > 0 ? 1.0 : -1.0;
  return v / 6.0;
}

ItwSample kick() {
  std::vector<double> w(frames(0.42));
  Noise noise(11);
  double phase = 0;
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    double f = 46.0 + 120.0 * std::exp(-t / 0.035) + 200.0 * std::exp(-t / 0.004);
    phase += 2 * kPi * f / kRate;
    double body = std::sin(phase) * std::exp(-t / 0.22) * ramp(t, 0.0008);
    double click = noise.next() * std::exp(-t / 0.002) * 0.25;
    w[i] = std::tanh(1.6 * (body + click));
  }
  fadeTail(w, 0.05);
  return finish(w, "kick", "KICK.RAW");
}

// A snare with a clap on top (three quick bursts, then the clap's body) and a
// little room around it.
ItwSample snare() {
  std::vector<double> w(frames(0.32));
  Noise noise(23), clapNoise(29);
  OnePole hp(900), lp(9000), clapHp(1100), clapLp(5000);
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    double tone = 0.55 * std::sin(2 * kPi * 187 * t) * std::exp(-t / 0.045) +
                  0.3 * std::sin(2 * kPi * 331 * t) * std::exp(-t / 0.03);
    double n = lp.low(hp.high(noise.next())) * (0.9 * std::exp(-t / 0.075) + 0.15 * std::exp(-t / 0.01));
    double burst = 0;
    for (double at : {0.0, 0.011, 0.022}) {
      if (t >= at) burst += std::exp(-(t - at) / 0.004);
    }
    double clapEnv = (t < 0.03 ? burst : 0.0) + (t >= 0.022 ? std::exp(-(t - 0.022) / 0.06) : 0.0);
    double clap = clapLp.low(clapHp.high(clapNoise.next())) * clapEnv;
    w[i] = (tone + n + 0.8 * clap) * ramp(t, 0.0006);
  }
  fadeTail(w, 0.06);
  room(w, 0.5, 0.35, 0.78);
  fadeTail(w, 0.35);
  return finish(w, "snare", "SNARE.RAW");
}

ItwSample hat(double decay, double seconds, const char* name, const char* file, std::uint32_t seed) {
  std::vector<double> w(frames(seconds));
  Noise noise(seed);
  OnePole hp(6500), hp2(4000);
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    double v = hp2.high(hp.high(0.7 * noise.next() + 0.5 * metal(t)));
    w[i] = v * std::exp(-t / decay) * ramp(t, 0.0004);
  }
  fadeTail(w, std::min(0.1, seconds / 3));
  return finish(w, name, file);
}

ItwSample crash() {
  std::vector<double> w(frames(2.6));
  Noise noise(37);
  OnePole hp(3000), lp(12000);
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    double v = lp.low(hp.high(0.8 * noise.next() + 0.35 * metal(t * 1.37)));
    w[i] = v * (0.75 * std::exp(-t / 0.7) + 0.25 * std::exp(-t / 0.08)) * ramp(t, 0.001);
  }
  fadeTail(w, 0.8);
  return finish(w, "crash", "CRASH.RAW");
}

// Saw partials under a low-pass whose cut-off falls from bright to dark.
// Partials stop at `top` Hz, so that notes played a few octaves higher still
// stay below half the mixing rate.
ItwSample pluckedSaw(double f0, double top, double seconds, double cutHigh, double cutLow, double cutFall, double decay,
                     double sub, const char* name, const char* file) {
  std::vector<double> w(frames(seconds));
  const int partials = static_cast<int>(truncate(top / f0));
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    double cut = cutLow + (cutHigh - cutLow) * std::exp(-t / cutFall);
    double v = sub * std::sin(2 * kPi * f0 * t);
    for (int k = 1; k <= partials; k++) {
      double r = k * f0 / cut;
      v += std::sin(2 * kPi * k * f0 * t) / k / (1.0 + r * r * r * r);
    }
    w[i] = v * std::exp(-t / decay) * ramp(t, 0.002);
  }
  fadeTail(w, seconds * 0.25);
  ItwSample s = finish(w, name, file);
  tune(s, f0);
  return s;
}

// A held tone: an attack, then a loop of `loopSeconds` that holds a whole
// number of periods of each voice (each voice's frequency times the loop
// length is an integer), so the loop end joins its start without a step.
ItwSample heldTone(const std::vector<double>& voices, double f0, int partials, double brightness, bool square,
                   double attack, double loopSeconds, const char* name, const char* file) {
  const std::size_t start = frames(attack), loop = frames(loopSeconds);
  std::vector<double> w(start + loop);
  for (std::size_t v = 0; v < voices.size(); v++) {
    double f = voices[v];
    double phase = 2 * kPi * (0.137 + 0.291 * static_cast<double>(v));
    for (int k = 1; k <= partials; k++) {
      double r = k * f / brightness;
      double amp = (square && k % 2 == 0 ? 0.35 : 1.0) / k / (1.0 + r * r);
      double step = 2 * kPi * k * f / kRate;
      double ph = phase * k;
      for (std::size_t i = 0; i < w.size(); i++) w[i] += amp * std::sin(step * static_cast<double>(i) + ph);
    }
  }
  for (std::size_t i = 0; i < start; i++) w[i] *= ramp(static_cast<double>(i), static_cast<double>(start));
  ItwSample s = finish(w, name, file);
  s.loop = true;
  s.loopBegin = static_cast<std::uint32_t>(start);
  s.loopEnd = static_cast<std::uint32_t>(w.size());
  tune(s, f0);
  return s;
}

ItwSample subBass() {
  // 55 Hz: eleven periods in 0.2 s.
  const double f0 = 55.0;
  const std::size_t start = frames(0.02), loop = frames(0.2);
  std::vector<double> w(start + loop);
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    w[i] = std::sin(2 * kPi * f0 * t) + 0.18 * std::sin(2 * kPi * 2 * f0 * t) + 0.06 * std::sin(2 * kPi * 3 * f0 * t);
    if (i < start) w[i] *= ramp(static_cast<double>(i), static_cast<double>(start));
  }
  ItwSample s = finish(w, "sub bass", "SUB.RAW");
  s.loop = true;
  s.loopBegin = static_cast<std::uint32_t>(start);
  s.loopEnd = static_cast<std::uint32_t>(w.size());
  tune(s, f0);
  return s;
}

ItwSample stab() {
  // A3 with its fifth and octave: partials of 110 Hz.
  std::vector<double> w(frames(0.45));
  const double f0 = 220.0;
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    double cut = 700 + 5000 * std::exp(-t / 0.06);
    double v = 0;
    for (double ratio : {1.0, 1.5, 2.0, 1.0 * 1.003}) {
      double f = f0 * ratio;
      for (int k = 1; k * f < 9000; k++) {
        double r = k * f / cut;
        v += std::sin(2 * kPi * k * f * t + ratio) / k / (1.0 + r * r * r * r);
      }
    }
    w[i] = v * std::exp(-t / 0.14) * ramp(t, 0.002);
  }
  fadeTail(w, 0.12);
  room(w, 0.6, 0.4, 0.8);
  fadeTail(w, 0.4);
  ItwSample s = finish(w, "stab", "STAB.RAW");
  tune(s, f0);
  return s;
}

// 8-bit white noise, low-passed around the loop twice so that its end leads
// smoothly into its start.
ItwSample noiseLoop() {
  const std::size_t n = 22050;
  std::vector<double> raw(n), w(n);
  Noise noise(53);
  for (double& v : raw) v = noise.next();
  OnePole lp(8000.0 / 2.0);
  for (int pass = 0; pass < 2; pass++) {
    for (std::size_t i = 0; i < n; i++) w[i] = lp.low(raw[i]);
  }
  double peak = 1e-9;
  for (double v : w) peak = std::max(peak, std::fabs(v));
  ItwSample s;
  s.name = "noise";
  s.fileName = "NOISE.RAW";
  s.bits = 8;
  for (double v : w) s.frames.push_back(static_cast<std::int16_t>(roundNearest(v / peak * 120.0)));
  s.loop = true;
  s.loopBegin = 0;
  s.loopEnd = static_cast<std::uint32_t>(n);
  s.c5Speed = 22050;
  return s;
}

ItwSample tom() {
  std::vector<double> w(frames(0.4));
  Noise noise(71);
  double phase = 0;
  for (std::size_t i = 0; i < w.size(); i++) {
    double t = i / kRate;
    phase += 2 * kPi * (105.0 + 70.0 * std::exp(-t / 0.05)) / kRate;
    w[i] = (std::sin(phase) + 0.05 * noise.next() * std::exp(-t / 0.01)) * std::exp(-t / 0.16) * ramp(t, 0.001);
  }
  fadeTail(w, 0.08);
  return finish(w, "tom", "TOM.RAW");
}

}  // namespace

std::vector<ItwSample> SNG_MakeSamples() {
  std::vector<ItwSample> kit;
  kit.push_back(kick());
  kit.push_back(snare());
  kit.push_back(hat(0.018, 0.09, "closed hat", "CHAT.RAW", 5));
  kit.push_back(hat(0.16, 0.55, "open hat", "OHAT.RAW", 7));
  kit.push_back(crash());
  kit.push_back(pluckedSaw(55.0, 9000, 0.6, 2600, 260, 0.09, 0.3, 0.8, "bass", "BASS.RAW"));
  kit.push_back(subBass());
  // Voices 0.5 Hz apart at 220 Hz: a 2 s loop holds 439, 440 and 441 periods.
  kit.push_back(heldTone({219.5, 220.0, 220.5}, 220.0, 26, 1600, false, 0.35, 2.0, "pad", "PAD.RAW"));
  // 440 and 441 Hz: a 1 s loop holds whole periods of both.
  kit.push_back(heldTone({440.0, 441.0}, 440.5, 11, 3500, true, 0.008, 1.0, "lead", "LEAD.RAW"));
  kit.push_back(pluckedSaw(440.0, 5000, 0.35, 7000, 900, 0.05, 0.12, 0.0, "pluck", "PLUCK.RAW"));
  kit.push_back(stab());
  kit.push_back(noiseLoop());
  kit.push_back(tom());
  return kit;
}
