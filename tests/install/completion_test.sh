# The bash completion of both programs: subcommands, options of every
# --help, parts, effect names, files by kind.
source "$(dirname "$0")/common.sh"
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  source /usr/share/bash-completion/bash_completion
else
  # The two helpers the completions use, in their simplest form.
  _init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
  }
  _filedir() {
    local ext=${1:-}
    if [[ $ext == -d ]]; then
      COMPREPLY=($(compgen -d -- "$cur"))
    else
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
  }
fi
set +u
source "$source/dist/completion/vovevazer"
source "$source/dist/completion/vvz"

# complete LINE: the completions of the line's last word ("" for a new one).
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_${COMP_WORDS[0]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local got
  got=$(complete_line "$1")
  [[ $got == "$2" ]] || fail "\"$1\" completes to \"$got\", not \"$2\""
}
expect "vvz " "--help --version effect make object pak pictures render scene sheet texture "
expect "vvz pak " "--help add create extract list verify "
expect "vvz effect -i a.png " "blur fade flash fog fog16 glow inversefade overlay "
expect "vvz effect f" "fade flash fog fog16 "
expect "vovevazer --part " "0 1 10 11 2 3 4 5 6 7 8 9 "
expect "vovevazer --fu" "--fullscreen "

cd "$work"
mkdir dir
touch a.scn b.pak c.json d.png e.txt
[[ $(complete_line "vvz render ") == *a.scn* && $(complete_line "vvz render ") != *e.txt* ]] ||
  [[ ! -f /usr/share/bash-completion/bash_completion ]] || fail "render does not offer scenes alone"
[[ $(complete_line "vovevazer --data ") == *dir* ]] || fail "--data offers no folders"

# Every option of every --help is offered.
for o in $(options_of vovevazer); do
  [[ $(complete_line "vovevazer $o") == *"$o "* ]] || fail "vovevazer does not complete $o"
done
for sub in effect make object pictures render scene sheet texture "pak create" "pak add" "pak list" \
  "pak extract" "pak verify"; do
  for o in $(options_of vvz $sub); do
    [[ $(complete_line "vvz $sub $o") == *"$o "* ]] || fail "vvz $sub does not complete $o"
  done
done
echo "passed"
