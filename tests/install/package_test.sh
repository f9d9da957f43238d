# The Debian package: its control fields, its files (nothing of the build
# tree), and lintian without errors where lintian is installed.
source "$(dirname "$0")/common.sh"
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || skip "dpkg-dev is not installed"
command -v cpack >/dev/null || skip "cpack is not installed"
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/vovevazer_*_amd64.deb)
version=$("$build/vovevazer" --version | cut -d' ' -f2)
[[ $(basename "$deb") == "vovevazer_${version}_amd64.deb" ]] || fail "package name $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vovevazer ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for lib in libsdl2-2.0-0 libopenmpt0 libpng16-16 libjpeg62-turbo zlib1g libc6 libstdc++6 fonts-dejavu-core; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "Maintainer or Description missing"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vovevazer ./usr/bin/vvz ./usr/share/vovevazer/orb.kul ./usr/share/vovevazer/song2.it \
  ./usr/share/doc/vovevazer/copyright ./usr/share/doc/vovevazer/changelog.gz ./usr/share/man/man6/vovevazer.6.gz \
  ./usr/share/man/man1/vvz.1.gz ./usr/share/applications/vovevazer.desktop \
  ./usr/share/icons/hicolor/256x256/apps/vovevazer.png ./usr/share/bash-completion/completions/vvz; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
outside=$(grep -vE '^\./(usr/((bin|share)(/.*)?)?)?$' <<<"$files" || true)
[[ -z $outside ]] || fail "files outside /usr/bin and /usr/share: $outside"
dpkg-deb -x "$deb" "$work/root"
grep -rlaF -e "$build" "$work/root" && fail "the package names the build folder"
grep -q 'Bitstream' "$work/root/usr/share/doc/vovevazer/copyright" || fail "copyright lacks the font's licence"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
fi
echo "passed"
