# The manual pages render without a warning, and name every option of the
# programs' --help.
source "$(dirname "$0")/common.sh"
command -v groff >/dev/null || skip "groff is not installed"
for page in vovevazer.6 vvz.1; do
  file=$build/share/$page
  [[ -f $file ]] || fail "$file was not made"
  warnings=$(groff -ww -man -Tutf8 -z "$file" 2>&1)
  [[ -z $warnings ]] || fail "groff on $page: $warnings"
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings=w -l "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man -l on $page: $warnings"
    text=$(MANWIDTH=80 man -l "$file" 2>/dev/null)
    [[ $text == *EXIT\ STATUS* && $text == *ENVIRONMENT* && $text == *FILES* ]] || fail "$page lacks a section"
  fi
done
text=$(groff -man -Tutf8 "$build/share/vovevazer.6" 2>/dev/null | col -b)
for o in $(options_of vovevazer); do
  grep -qF -- "$o" <<<"$text" || fail "vovevazer.6 lacks $o"
done
grep -qF "Vovevazer $("$build/vovevazer" --version | cut -d' ' -f2)" <<<"$text" || fail "vovevazer.6 lacks the version"
grep -qF "VVZ_ISA" <<<"$text" || fail "vovevazer.6 lacks VVZ_ISA"
text=$(groff -man -Tutf8 "$build/share/vvz.1" 2>/dev/null | col -b)
for sub in effect make object pictures render scene sheet texture "pak create" "pak add" "pak list" \
  "pak extract" "pak verify"; do
  grep -qF "vvz $sub" <<<"$text" || fail "vvz.1 has no section for vvz $sub"
done
echo "passed"
