#!/usr/bin/env bash
# Seeds for import_fuzz: every model file of assimp-testmodels whose
# extension the fuzzer knows, with that extension's index as a first byte.
#   fuzz/import_seeds.sh DIR [MODELS]   (MODELS: /usr/share/assimp/models)
set -euo pipefail
out=${1:?usage: import_seeds.sh DIR [MODELS]}
models=${2:-/usr/share/assimp/models}
# The same order as kExtensions in import_fuzz.cpp.
extensions=(obj gltf glb 3ds dae ply stl fbx x smd ase mdl ogex md5mesh ms3d lwo ac off b3d md2 md3 nff irrmesh
  xgl 3mf amf cob hmp dxf raw x3d iqm m3d csm lws q3o ter mdc sib irr blend bvh wrl)
mkdir -p "$out"
n=0
while IFS= read -r -d '' f; do
  ext=${f##*.}
  ext=${ext,,}
  for i in "${!extensions[@]}"; do
    if [[ ${extensions[$i]} == "$ext" ]]; then
      # Seeds up to 1 MB keep the fuzzer quick.
      if (($(stat -c %s "$f") <= 1048576)); then
        { printf "\\$(printf %03o "$i")"; cat "$f"; } >"$out/$(basename "$f").seed"
        n=$((n + 1))
      fi
    fi
  done
done < <(find "$models" -type f -print0)
echo "import_seeds: $n seeds in $out"
