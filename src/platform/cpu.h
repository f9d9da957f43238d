// The one feature mask every choice of an instruction-set path asks: what the
// processor has beyond the baseline, narrowed by VVZ_ISA. It is read once, the
// first time it is asked; the programs check VVZ_ISA at start-up with
// CPU_Start, and tests set the mask to run each path. The browser build has
// only SSE2 (WebAssembly's 128-bit vectors stand in for it).
//
//   std::string why;
//   if (!CPU_Start(why)) { std::fprintf(stderr, "vovevazer: %s\n", why.c_str()); return 2; }
//   if (CPU_Has(CpuFeature::Avx2)) ... the AVX2 path may run ...
//   CPU_SetFeatures(CPU_FeatureBit(CpuFeature::Sse2));  // tests: SSE2 and the plain code only
#pragma once

#include <cstdint>
#include <string>

enum class CpuFeature {
  Sse2,        // the x86-64 baseline's vectors
  Avx2,        // AVX2 with FMA, BMI1 and BMI2: what the AVX2 files are compiled with
  Avx512,      // that and AVX-512 F, VL, BW and DQ
  Avx512Vbmi,  // AVX-512 F and BW with byte permutes (VBMI)
};

// The environment variable that narrows the mask.
inline constexpr char kCpuIsaVariable[] = "VVZ_ISA";

// A feature's bit in a mask.
constexpr uint32_t CPU_FeatureBit(CpuFeature feature) { return 1u << static_cast<uint32_t>(feature); }

// What the processor has, whatever VVZ_ISA says.
uint32_t CPU_ProcessorFeatures();

// The mask in force: the processor's features, narrowed by VVZ_ISA (a refused
// VVZ_ISA leaves the processor's), or what CPU_SetFeatures set last.
uint32_t CPU_Features();
inline bool CPU_Has(CpuFeature feature) { return (CPU_Features() & CPU_FeatureBit(feature)) != 0; }

// Reads VVZ_ISA (once for the whole run): false, with what is wrong in
// `error`, when it names no instruction set or one the processor lacks.
bool CPU_Start(std::string& error);

// Sets the mask in force, narrowed to the processor's features (tests).
void CPU_SetFeatures(uint32_t mask);

// The mask a VVZ_ISA value asks for on a processor with `processor`:
// plain (none), sse2, avx2 or avx512 (each with the ones below it); null or
// empty: every feature of the processor. False, with the message in `error`,
// for a name that is none of these or a set the processor lacks.
bool CPU_MaskFor(const char* isa, uint32_t processor, uint32_t& mask, std::string& error);
