// The frame effects' records: entry heads, the blur and glow buffers with
// their set-up and release, and the effects' CommandTable rows.

#include <cstdlib>
#include <cstring>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "engine/messages.h"

namespace {

// aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128; zero
// bytes still take 64, so null means only failure.
void* allocateBlock(std::size_t bytes) {
  std::size_t rounded = (bytes + 63) / 64 * 64;
  return std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

// Its blocks are released with std::free, so a replacement must return memory that free accepts.
EffectAllocator allocate = allocateBlock;

// A cleared frame-sized buffer, or null.
uint32_t* frameSizedBuffer() {
  std::size_t bytes = fx_detail::framePixels() * 4;
  auto* block = static_cast<uint32_t*>(allocate(bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

}  // namespace

// Both sides widen before multiplying, so the product cannot overflow 32 bits.
std::size_t fx_detail::framePixels() {
  if (TheCanvas.width <= 0 || TheCanvas.height <= 0) return 0;
  return static_cast<std::size_t>(TheCanvas.width) * static_cast<std::size_t>(TheCanvas.height);
}

TimelineEntry FX_EntryHead(int32_t command) {
  TimelineEntry head;
  head.command = command;
  for (EffectSlot& slot : head.slots) slot = kSlotListEnd;
  return head;
}

// A null history is valid to free, so an entry never initialised can still be destroyed.
MBL_Data::MBL_Data() : head(FX_EntryHead(kBlurRow)), history(nullptr) {}
MBL_Data::~MBL_Data() { std::free(history); }

BLN2_Data::BLN2_Data() : head(FX_EntryHead(kGlowRow)), glow(nullptr) {}
BLN2_Data::~BLN2_Data() { std::free(glow); }

// MBL_Init is the display's (the record's buffer is frame sized); the
// runtime calls it for MotionBlurData at start-up (motion_blur.h).
int MBL_Init(MBL_Data* data) {
  std::free(data->history);
  data->history = frameSizedBuffer();
  if (data->history == nullptr) {
    AppendMessages(1, "MBL_Init: Not enough memory for MBL-buffer.\n");
    return 0;
  }
  return 1;
}

int BLN2_Init(BLN2_Data* data) {
  std::free(data->glow);
  data->glow = frameSizedBuffer();
  if (data->glow == nullptr) {
    AppendMessages(1, "BLN2_Init: Not enough memory for picture.\n");
    return 0;
  }
  return 1;
}

void FX_InstallCommands() {
  CommandTable[kOverlayRow] = FX_Overlay;
  CommandTable[kFadeRow] = FX_Fade;
  CommandTable[kFog16Row] = FX_Fog16;
  CommandTable[kInverseFadeRow] = FX_InverseFade;
  CommandTable[kBlurRow] = MBL_Blur;
  CommandTable[kGlowRow] = BLN2_Glow;
  CommandTable[kFlashRow] = FX_Flash;
  CommandTable[kFogRow] = FX_Fog;
}

// Null brings back allocateBlock; buffers already held are untouched.
void FX_SetAllocator(EffectAllocator allocator) { allocate = allocator ? allocator : allocateBlock; }
