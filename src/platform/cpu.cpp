// The feature mask in force and VVZ_ISA's reading of it, shared by the native
// and the browser build (each asks its own processor, cpu_native.cpp and
// web/cpu_web.cpp).

#include "platform/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// No mask yet: the first question reads VVZ_ISA.
constexpr uint32_t kUnread = 0x80000000u;
std::atomic<uint32_t> features{kUnread};
std::once_flag readFlag;
std::string refusal;  // what was wrong with VVZ_ISA; empty when nothing

uint32_t processor() {
  static const uint32_t mask = CPU_ProcessorFeatures();
  return mask;
}

void readOnce() {
  std::call_once(readFlag, [] {
    uint32_t mask = processor();
    if (!CPU_MaskFor(std::getenv(kCpuIsaVariable), processor(), mask, refusal)) mask = processor();
    uint32_t unread = kUnread;
    features.compare_exchange_strong(unread, mask);
  });
}

struct IsaLevel {
  const char* name;
  uint32_t needs;  // the features without which the level is refused
  uint32_t mask;   // what the level may use
};

constexpr uint32_t kSse2 = CPU_FeatureBit(CpuFeature::Sse2);
constexpr uint32_t kAvx2 = kSse2 | CPU_FeatureBit(CpuFeature::Avx2);
constexpr uint32_t kAvx512 = kAvx2 | CPU_FeatureBit(CpuFeature::Avx512) | CPU_FeatureBit(CpuFeature::Avx512Vbmi);
constexpr IsaLevel kLevels[] = {{"plain", 0, 0},
                                {"sse2", kSse2, kSse2},
                                {"avx2", kAvx2, kAvx2},
                                {"avx512", kAvx2 | CPU_FeatureBit(CpuFeature::Avx512), kAvx512}};

}  // namespace

bool CPU_MaskFor(const char* isa, uint32_t processorMask, uint32_t& mask, std::string& error) {
  if (isa == nullptr || *isa == 0) {
    mask = processorMask;
    return true;
  }
  for (const IsaLevel& level : kLevels) {
    if (std::strcmp(isa, level.name) != 0) continue;
    if ((processorMask & level.needs) != level.needs) {
      error = std::string(kCpuIsaVariable) + ": this processor cannot run the " + isa + " path";
      return false;
    }
    mask = processorMask & level.mask;
    return true;
  }
  error = std::string(kCpuIsaVariable) + ": unknown path \"" + isa + "\" (plain, sse2, avx2 or avx512)";
  return false;
}

uint32_t CPU_Features() {
  uint32_t mask = features.load(std::memory_order_acquire);
  if (mask != kUnread) return mask;
  readOnce();
  return features.load(std::memory_order_acquire);
}

bool CPU_Start(std::string& error) {
  readOnce();
  error = refusal;
  return refusal.empty();
}

void CPU_SetFeatures(uint32_t mask) {
  readOnce();
  features.store(mask & processor(), std::memory_order_release);
}
