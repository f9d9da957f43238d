// Material pictures from noise: marble, wood, brushed metal, plasma, tiles,
// rust, gradients and checker. Each texel at (x, y) is a function of the
// picture coordinates u = (x + 1/2) / width and v = (y + 1/2) / height, and
// every noise it reads repeats after a whole number of cells across them.

#include "kit/picture_gen.h"

#include "kit/kit_math.h"

namespace vvz::kit {

namespace {

// Cells down the picture that keep square cells as near as a whole number
// allows.
int32_t cellsDown(int32_t cellsAcross, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 1;
  int32_t n = static_cast<int32_t>(double(cellsAcross) * height / width + 0.5);
  return n < 1 ? 1 : n;
}

template <class F>
Picture generate(int32_t width, int32_t height, F colourAt) {
  Picture p(width, height);
  for (int32_t y = 0; y < height; y++) {
    // Texel centres, so that features sit symmetrically about the wrap.
    double v = (y + 0.5) / height;
    for (int32_t x = 0; x < width; x++) p.set(x, y, colourAt((x + 0.5) / width, v, x, y));
  }
  return p;
}

double frac(double v) { return v - floorD(v); }

double unitHash(uint32_t h) { return double(h) * (1.0 / 4294967295.0); }

}  // namespace

Picture noisePicture(int32_t width, int32_t height, uint32_t seed, const NoiseStyle& style) {
  int32_t sx = style.scale, sy = cellsDown(style.scale, width, height);
  return generate(width, height, [&](double u, double v, int32_t, int32_t) {
    double n = fbm(style.kind, u * sx, v * sy, seed, style.octaves, sx, sy);
    double t = style.kind == NoiseKind::Value ? 0.5 + (n - 0.5) * style.contrast : 0.5 + 0.5 * n * style.contrast;
    return style.ramp(t);
  });
}

Picture marble(int32_t width, int32_t height, uint32_t seed, const MarbleStyle& style) {
  int32_t sx = style.scale, sy = cellsDown(style.scale, width, height);
  return generate(width, height, [&](double u, double v, int32_t, int32_t) {
    double px = u * sx, py = v * sy;
    // Main veins: a diagonal wave front bent by octave noise; a vein is where
    // the wave crosses zero, so |sin| near 0 is dark and the line stays thin.
    double warp = turbulence(px, py, seed, {6, 0.5}, sx, sy);
    double phase = kTwoPi * (style.veinsX * u + style.veinsY * v) + style.turbulence * kTwoPi * warp;
    double s = sinD(phase);
    s = s < 0 ? -s : s;
    double vein = 1.0 - smoothstep(0.0, 0.14, s);
    double wash = 1.0 - smoothstep(0.0, 0.45, s);  // the grey that bleeds around a vein
    // Veins thicken and fade along their length.
    double presence = smoothstep(-0.3, 0.3, fbm(NoiseKind::Gradient, px, py, seed + 11, {3, 0.5}, sx, sy));
    // Fine hair veins across the main ones, lighter, with their own bend.
    double warp2 = fbm(NoiseKind::Gradient, px * 2, py * 2, seed + 23, {5, 0.5}, sx * 2, sy * 2);
    double s2 = sinD(kTwoPi * (3 * style.veinsY * u - 2 * style.veinsX * v) + 1.6 * kTwoPi * warp2);
    double hair = 1.0 - smoothstep(0.0, 0.06, s2 < 0 ? -s2 : s2);
    double hairPresence =
        smoothstep(0.0, 0.4, fbm(NoiseKind::Gradient, px * 2, py * 2, seed + 29, {2, 0.5}, sx * 2, sy * 2));
    // Soft clouding in the stone.
    double cloud = fbm(NoiseKind::Value, px, py, seed + 37, {6, 0.55}, sx, sy);
    Colour c = mix(style.light, style.cloud, 0.8 * smoothstep(0.35, 0.8, cloud));
    c = mix(c, style.cloud, 0.6 * wash * (0.4 + 0.6 * presence));
    c = mix(c, style.vein, 0.35 * hair * hairPresence);
    return mix(c, style.vein, 0.85 * vein * (0.25 + 0.75 * presence));
  });
}

Picture wood(int32_t width, int32_t height, uint32_t seed, const WoodStyle& style) {
  int32_t sx = 2, sy = cellsDown(2, width, height);
  int32_t gx = width / 2 < 8 ? 8 : width / 2, gy = cellsDown(4, width, height);
  return generate(width, height, [&](double u, double v, int32_t, int32_t) {
    // Rings run down the picture; a slow noise pushes them sideways by up to
    // waviness rings, which draws the arches of a flat-sawn board.
    double bend = fbm(NoiseKind::Gradient, u * sx, v * sy, seed, {3, 0.3}, sx, sy);
    double detail = fbm(NoiseKind::Gradient, u * sx * 4, v * sy * 4, seed + 5, {3, 0.5}, sx * 4, sy * 4);
    double phase = style.rings * u + style.waviness * style.rings * 0.25 * bend + 0.08 * detail;
    double ring = frac(phase);
    // Early wood widens slowly into the dark late wood, which ends sharply.
    double t = 0.55 * ring + 0.45 * smoothstep(0.72, 0.9, ring);
    if (ring > 0.9) t = 1.0 - 0.8 * smoothstep(0.9, 1.0, ring);
    // Grain: fine streaks along the rings, long down the picture.
    double streak = fbm(NoiseKind::Value, u * gx, v * gy, seed + 9, {3, 0.5}, gx, gy);
    Colour c = style.ramp(t);
    return c * (1.0 + style.grain * (streak - 0.5) * 2.0);
  });
}

Picture brushedMetal(int32_t width, int32_t height, uint32_t seed, const BrushedMetalStyle& style) {
  int32_t rowsCells = height / 2 < 4 ? 4 : height / 2;
  int32_t sheenY = cellsDown(2, width, height);
  return generate(width, height, [&](double u, double v, int32_t, int32_t y) {
    // Streaks: noise long along the rows, about two rows across.
    double streak = fbm(NoiseKind::Value, u * 3, v * rowsCells, seed, {4, 0.6}, 3, rowsCells);
    double row = unitHash(hashPoint(0, y, seed + 1)) - 0.5;
    // Now and then a bright scratch along a row.
    double scratch = smoothstep(0.78, 0.9, valueNoise(u * 6, 0.5, seed + hashWord(uint32_t(y)), 6, 0));
    double sheen = fbm(NoiseKind::Gradient, u * 2, v * sheenY, seed + 3, {3, 0.5}, 2, sheenY);
    double k = 1.0 + style.streaks * ((streak - 0.5) * 2.0 + 0.5 * row) + style.sheen * sheen * 2.0 + 0.12 * scratch;
    return style.base * k;
  });
}

Picture plasma(int32_t width, int32_t height, uint32_t seed, const PlasmaStyle& style) {
  Random rng(seed);
  double phase[4];
  for (double& p : phase) p = rng.uniform() * kTwoPi;
  double w = style.waves;
  int32_t sy = cellsDown(2, width, height);
  return generate(width, height, [&](double u, double v, int32_t, int32_t) {
    double warp = fbm(NoiseKind::Gradient, u * 2, v * sy, seed, {3, 0.5}, 2, sy);
    double sum = sinD(kTwoPi * w * u + phase[0] + 3.0 * warp) + sinD(kTwoPi * w * v + phase[1]) +
                 sinD(kTwoPi * (w - 1) * (u + v) + phase[2]) + sinD(kTwoPi * w * (u - v) + phase[3] + 2.0 * warp);
    double t = 0.5 + 0.125 * sum;
    // A cosine palette: the three channels a third of a turn apart.
    double a = kTwoPi * (1.5 * t + style.hueShift);
    Colour c{0.5 + 0.5 * cosD(a), 0.5 + 0.5 * cosD(a - kTwoPi / 3.0), 0.5 + 0.5 * cosD(a + kTwoPi / 3.0)};
    double grey = luminance(c);
    return mix(Colour{grey, grey, grey}, c, style.saturation);
  });
}

Picture tiles(int32_t width, int32_t height, uint32_t seed, const TileStyle& style) {
  int32_t cx = style.countX < 1 ? 1 : style.countX, cy = style.countY < 1 ? 1 : style.countY;
  // Distances are measured in tiles of the shorter side, so that grout and
  // bevel keep their width on oblong tiles.
  double tileW = double(width) / cx, tileH = double(height) / cy;
  double unit = tileW < tileH ? tileW : tileH;
  double texel = 1.0 / unit;
  return generate(width, height, [&](double u, double v, int32_t, int32_t) {
    double gy = v * cy;
    int32_t row = static_cast<int32_t>(floorD(gy));
    double gx = u * cx + (style.bricks && (row & 1) ? 0.5 : 0.0);
    int32_t col = static_cast<int32_t>(floorD(gx));
    double fx = gx - col, fy = gy - row;
    col = ((col % cx) + cx) % cx;
    double left = fx * tileW / unit, right = (1 - fx) * tileW / unit;
    double top = fy * tileH / unit, bottom = (1 - fy) * tileH / unit;
    double edge = left;
    double light = 0.3;  // top and left bevels catch the light
    if (top < edge) edge = top;
    if (right < edge) {
      edge = right;
      light = -0.3;
    }
    if (bottom < edge) {
      edge = bottom;
      light = -0.3;
    }
    double grit = valueNoise(u * width / 2.0, v * height / 2.0, seed + 7, width / 2, height / 2);
    Colour grout = style.groutColour * (0.85 + 0.3 * grit);
    uint32_t id = hashPoint(col, row, seed);
    Colour tile = mix(style.tileA, style.tileB, unitHash(id));
    double surface = fbm(NoiseKind::Value, u * cx * 3, v * cy * 3, seed + 3, {4, 0.5}, cx * 3, cy * 3);
    tile = tile * (0.94 + 0.12 * surface);
    double g = style.grout * 0.5;
    double b = clamp01((edge - g) / style.bevel);
    tile = tile * (1.0 + light * (1.0 - b) * (1.0 - b));
    // One texel of blend between grout and tile against jagged edges.
    return mix(grout, tile, smoothstep(g - 0.5 * texel, g + 0.5 * texel, edge));
  });
}

Picture rust(int32_t width, int32_t height, uint32_t seed, const RustStyle& style) {
  int32_t sx = style.scale, sy = cellsDown(style.scale, width, height);
  int32_t fx = sx * 6, fy = sy * 6;
  Ramp rustRamp{{0.0, 0x2a1208}, {0.3, 0x5e2810}, {0.55, 0x93441a}, {0.8, 0xbc6a2a}, {1.0, 0xd89a58}};
  double threshold = 0.5 + (0.5 - style.coverage) * 0.5;
  return generate(width, height, [&](double u, double v, int32_t, int32_t) {
    double patch = 0.5 + fbm(NoiseKind::Gradient, u * sx, v * sy, seed, {7, 0.55}, sx, sy);
    double fine = fbm(NoiseKind::Value, u * fx, v * fy, seed + 5, {4, 0.55}, fx, fy);
    double tone = fbm(NoiseKind::Value, u * sx * 3, v * sy * 3, seed + 7, {3, 0.5}, sx * 3, sy * 3);
    // Paint: flat colour with fine wear, brown stains running down from the
    // rust, and rust freckles where a patch is about to break through.
    double wear = valueNoise(u * fx * 4, v * fy * 4, seed + 13, fx * 4, fy * 4);
    Colour paint = style.paint * (0.9 + 0.15 * fine + 0.06 * wear);
    double stain = fbm(NoiseKind::Value, u * fx * 2, v * sy, seed + 17, {3, 0.5}, fx * 2, sy);
    paint = mix(paint, rustRamp(0.35),
                0.45 * smoothstep(0.45, 0.8, stain) * smoothstep(threshold - 0.25, threshold, patch));
    double freckle = smoothstep(0.72, 0.8, fine) * smoothstep(threshold - 0.12, threshold, patch);
    paint = mix(paint, rustRamp(0.5), freckle);
    // Rust: lighter and more orange at a patch's young rim, browner deep
    // inside, broken by fine noise and by pits of random size.
    double depth = clamp01((patch - threshold) * 4.0);
    double r = clamp01(0.35 + 0.9 * (fine - 0.5) + 0.5 * (tone - 0.5) + 0.35 * (1.0 - depth));
    Cells pits = cellNoise(u * fx * 2, v * fy * 2, seed + 9, fx * 2, fy * 2);
    double pitSize = hashWord(pits.id) & 1 ? 0.08 + 0.14 * double(hashWord(pits.id ^ 7) & 255) / 255.0 : 0.0;
    double pit = 1.0 - smoothstep(pitSize * 0.6, pitSize, pits.nearest);
    Colour rusty = rustRamp(r) * (1.0 - 0.5 * pit * depth);
    double inside = smoothstep(threshold - 0.01, threshold + 0.03, patch);
    // The paint lifts at the patch's rim: a lighter lip on the paint side and
    // a dark line of old rust just inside.
    double rim = smoothstep(threshold - 0.04, threshold - 0.005, patch) * (1.0 - inside);
    paint = paint * (1.0 + 0.35 * rim);
    double line = (1.0 - smoothstep(0.0, 0.05, patch - threshold)) * inside;
    rusty = rusty * (1.0 - 0.45 * line);
    return mix(paint, rusty, inside);
  });
}

Picture linearGradient(int32_t width, int32_t height, const Ramp& ramp) {
  return generate(width, height, [&](double, double, int32_t, int32_t y) {
    return ramp(height > 1 ? double(y) / (height - 1) : 0.0);
  });
}

Picture radialGradient(int32_t width, int32_t height, const Ramp& ramp) {
  return generate(width, height, [&](double, double, int32_t x, int32_t y) {
    double dx = (x + 0.5) / width * 2.0 - 1.0, dy = (y + 0.5) / height * 2.0 - 1.0;
    return ramp(sqrtD(dx * dx + dy * dy));
  });
}

Picture checker(int32_t width, int32_t height, int32_t cellsX, int32_t cellsY, Colour a, Colour b) {
  int32_t cx = cellsX < 1 ? 1 : cellsX, cy = cellsY < 1 ? 1 : cellsY;
  return generate(width, height, [&](double, double, int32_t x, int32_t y) {
    int32_t i = static_cast<int32_t>(int64_t(x) * cx / width), j = static_cast<int32_t>(int64_t(y) * cy / height);
    return ((i + j) & 1) ? b : a;
  });
}

}  // namespace vvz::kit
