// The feature mask an environment's instruction set asks for, on processors
// of every width: each name keeps the features up to its own, a name the
// processor cannot run or that is no instruction set is refused.

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"

namespace {

constexpr uint32_t kSse2 = CPU_FeatureBit(CpuFeature::Sse2);
constexpr uint32_t kAvx2 = CPU_FeatureBit(CpuFeature::Avx2);
constexpr uint32_t kAvx512 = CPU_FeatureBit(CpuFeature::Avx512);
constexpr uint32_t kVbmi = CPU_FeatureBit(CpuFeature::Avx512Vbmi);

TEST(CpuMaskTest, EachNameKeepsTheFeaturesUpToItsOwn) {
  struct Case {
    const char* isa;
    uint32_t processor;
    bool accepted;
    uint32_t mask;        // when accepted
    const char* message;  // when refused
  };
  const uint32_t widest = kSse2 | kAvx2 | kAvx512 | kVbmi;
  const Case cases[] = {
      {nullptr, widest, true, widest, ""},
      {"", kSse2 | kAvx2, true, kSse2 | kAvx2, ""},
      {"plain", widest, true, 0, ""},
      {"plain", 0, true, 0, ""},
      {"sse2", widest, true, kSse2, ""},
      {"avx2", widest, true, kSse2 | kAvx2, ""},
      {"avx512", widest, true, widest, ""},
      // AVX-512 without byte permutes: the renderer's path, not the effects'.
      {"avx512", kSse2 | kAvx2 | kAvx512, true, kSse2 | kAvx2 | kAvx512, ""},
      {"avx512", kSse2 | kAvx2, false, 0, "VVZ_ISA: this processor cannot run the avx512 path"},
      {"avx512", kSse2 | kAvx2 | kVbmi, false, 0, "VVZ_ISA: this processor cannot run the avx512 path"},
      {"avx2", kSse2, false, 0, "VVZ_ISA: this processor cannot run the avx2 path"},
      {"sse2", 0, false, 0, "VVZ_ISA: this processor cannot run the sse2 path"},
      {"avx1024", widest, false, 0, "VVZ_ISA: unknown path \"avx1024\" (plain, sse2, avx2 or avx512)"},
      {"AVX2", widest, false, 0, "VVZ_ISA: unknown path \"AVX2\" (plain, sse2, avx2 or avx512)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.isa ? c.isa : "(none)") + " on " + std::to_string(c.processor));
    uint32_t mask = 0xDEAD;
    std::string error;
    EXPECT_EQ(CPU_MaskFor(c.isa, c.processor, mask, error), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(mask, c.mask);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, c.message);
    }
  }
}

// The mask a test sets is the one in force, never wider than the processor.
TEST(CpuMaskTest, ASetMaskIsNarrowedToTheProcessor) {
  const uint32_t saved = CPU_Features();
  std::string error;
  EXPECT_TRUE(CPU_Start(error)) << error;
  CPU_SetFeatures(0);
  EXPECT_EQ(CPU_Features(), 0u);
  EXPECT_FALSE(CPU_Has(CpuFeature::Sse2));
  CPU_SetFeatures(~0u);
  EXPECT_EQ(CPU_Features(), CPU_ProcessorFeatures());
  CPU_SetFeatures(saved);
}

}  // namespace
