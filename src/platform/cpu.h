// What the processor can run beyond the baseline, asked once. The renderer's
// and the frame effects' path choices read it; the browser build answers no
// to every question.
//
//   if (CPU_Has(CpuFeature::Avx2)) ... the AVX2 path may run ...
#pragma once

enum class CpuFeature {
  Avx2,        // AVX2 with FMA, BMI1 and BMI2: what the AVX2 files are compiled with
  Avx512,      // that and AVX-512 F, VL, BW and DQ
  Avx512Vbmi,  // AVX-512 F and BW with byte permutes (VBMI)
};

bool CPU_Has(CpuFeature feature);
