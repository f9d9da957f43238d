# An install into a DESTDIR holds what the prefix should, and its player,
# started in a folder without data, plays from the installed data.
source "$(dirname "$0")/common.sh"
dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"
expected="usr/bin/vovevazer
usr/bin/vvz
usr/share/applications/vovevazer.desktop
usr/share/bash-completion/completions/vovevazer
usr/share/bash-completion/completions/vvz
usr/share/doc/vovevazer/CHANGELOG.md
usr/share/doc/vovevazer/README.md
usr/share/doc/vovevazer/copyright
usr/share/doc/vovevazer/production.png
usr/share/doc/vovevazer/scene-format.md
usr/share/icons/hicolor/256x256/apps/vovevazer.png
usr/share/man/man1/vvz.1.gz
usr/share/man/man6/vovevazer.6.gz
usr/share/vovevazer/orb.kul
usr/share/vovevazer/song2.it"
# The examples go in whole, whatever the folder holds.
examples=$(cd "$source" && find examples -type f | sed 's|^|usr/share/doc/vovevazer/|')
expected=$(printf '%s\n%s\n' "$expected" "$examples" | LC_ALL=C sort)
got=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $got == "$expected" ]] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$got"))"
cmp -s "$build/data/orb.kul" "$dest/usr/share/vovevazer/orb.kul" || fail "orb.kul is not the built one"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
out=$("$dest/usr/bin/vovevazer" --headless --frames 10 2>&1) || fail "the installed player failed: $out"
[[ $out == *"Loading..."* ]] || fail "the installed player did not load: $out"
"$dest/usr/bin/vovevazer" --version | grep -qx "Vovevazer $("$build/vovevazer" --version | cut -d' ' -f2)" ||
  fail "--version"

# Without the installed data the start-up failure names every place looked in.
mv "$dest/usr/share/vovevazer" "$dest/usr/share/moved"
status=0
err=$("$dest/usr/bin/vovevazer" --headless --frames 10 2>&1 >/dev/null) || status=$?
[[ $status == 1 ]] || fail "a player without data exited with $status"
for place in "$work/elsewhere (the current folder)" "$dest/usr/bin/data (beside the program)" \
  "$dest/usr/share/vovevazer (installed)"; do
  [[ $err == *"$place"* ]] || fail "the failure does not name $place: $err"
done
echo "passed"
