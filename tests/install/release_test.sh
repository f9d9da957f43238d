# The release archive: its files, nothing of the build machine's folders,
# and its player plays from the unpacked folder.
source "$(dirname "$0")/common.sh"
"$source/scripts/release" "$build" "$work/out" >/dev/null || fail "scripts/release"
version=$("$build/vovevazer" --version | cut -d' ' -f2)
name=vovevazer-$version-linux-x86_64
archive=$work/out/$name.tar.gz
[[ -f $archive ]] || fail "no $name.tar.gz"
expected="$name/
$name/CHANGELOG.md
$name/COPYRIGHT
$name/README.md
$name/data/
$name/data/orb.kul
$name/data/song2.it
$name/vovevazer
$name/vovevazer.nfo
$name/vvz"
got=$(tar tzf "$archive")
[[ $got == "$expected" ]] || fail "archive files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$got"))"
mkdir "$work/fresh"
tar xzf "$archive" -C "$work/fresh"
folder=$work/fresh/$name
for p in vovevazer vvz; do
  readelf -d "$folder/$p" | grep -qE 'RPATH|RUNPATH' && fail "$p has an RPATH or RUNPATH"
done
grep -rlaF -e "$build" -e "$source" "$folder" && fail "the archive names the build machine's folders"
grep -q "$version" "$folder/vovevazer.nfo" || fail "the nfo lacks the version"
cd "$folder"
out=$(./vovevazer --headless --frames 10 2>&1) || fail "the unpacked player failed: $out"
[[ $out == *"Loading..."* ]] || fail "the unpacked player did not load: $out"
echo "passed"
