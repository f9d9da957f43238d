// The toolbox's label font: five rows of three bits per character.

#include "label_font.h"

namespace {

// Draws labels straight into a 32-bit picture from a constant table of 3 x 5 cell glyphs.
// drawLabel looks each character up, enlarges its cells by the scale and writes the set ones,
// leaving the background untouched; labelWidth uses the same step of four cells per character, so
// the two must change together.
struct Glyph {
  char c;
  uint8_t rows[5];  // bit 2 is the left column
};

constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}},
    {'-', {0, 0, 7, 0, 0}}, {'_', {0, 0, 0, 0, 7}}, {'/', {1, 1, 2, 4, 4}}, {'A', {2, 5, 7, 5, 5}},
    {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
    {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}},
    {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
    {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}},
    {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}},
    {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}},
    {'Z', {7, 1, 2, 4, 7}},
};

// Returns null for a character without a glyph, a space among them; drawLabel then draws nothing
// but still moves on by one character.
const Glyph* glyphOf(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

}  // namespace

// The blank column after the last character is counted too: five characters at scale 2 give 40.
int labelWidth(const std::string& text, int scale) { return static_cast<int>(text.size()) * 4 * scale; }

void drawLabel(uint32_t* pixels, int width, int height, int x, int y, const std::string& text, uint32_t colour,
               int scale) {
  for (size_t k = 0; k < text.size(); k++) {
    const Glyph* g = glyphOf(text[k]);
    if (g == nullptr) continue;
    int left = x + static_cast<int>(k) * 4 * scale;
    for (int row = 0; row < 5 * scale; row++) {
      for (int col = 0; col < 3 * scale; col++) {
        // Dividing by the scale maps pixels back to cells: at scale 2, columns 0 and 1 test bit 2,
        // columns 2 and 3 bit 1, columns 4 and 5 bit 0.
        if (((g->rows[row / scale] >> (2 - col / scale)) & 1) == 0) continue;
        int px = left + col, py = y + row;
        // Clipping goes pixel by pixel, so a label partly outside the picture still shows the
        // rest.
        if (px >= 0 && py >= 0 && px < width && py < height) pixels[size_t(py) * size_t(width) + size_t(px)] = colour;
      }
    }
  }
}
