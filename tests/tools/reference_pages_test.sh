#!/usr/bin/env bash
# The manual page and the completions as installed: `man levelhawk` with
# MANPATH at the prefix shows every option each command's --help lists, and
# bash and zsh complete commands, options, list values and file names.
#   reference_pages_test.sh LEVELHAWK BUILD_TREE SCRATCH
set -euo pipefail
levelhawk=$1 tree=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$tree" --prefix "$prefix" --component levelhawk >/dev/null
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- man levelhawk ---
page=$(MANPATH=$prefix/share/man MANWIDTH=200 man levelhawk 2>&1 | col -b) ||
  fail "man levelhawk: $page"
commands=$("$levelhawk" --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1}')
[ "$(echo "$commands" | wc -w)" -ge 7 ] || fail "the top help lists too few commands: $commands"
for command in $commands; do
  # The command's stretch of the page: from its heading to the next one.
  section=$(echo "$page" | awk -v head="levelhawk $command" '
    $0 ~ "^   " head "$" {on = 1; next}
    on && /^   levelhawk [a-z]+$/ {exit}
    on && /^[A-Z]/ {exit}
    on {print}')
  [ -n "$section" ] || fail "man levelhawk has no section for $command"
  # Every option of the command's --help: the first word of its lines, each
  # of its names.
  options=$("$levelhawk" "$command" --help | awk '/^Options:/ {on = 1; next} /^$/ {on = 0}
    on && /^  -/ {print $1}' | tr ',' '\n' | sed 's/\[.*//')
  [ -n "$options" ] || fail "$command --help lists no options"
  for option in $options; do
    grep -qe "$option" <<<"$section" || fail "man levelhawk: $command lacks $option"
  done
done
grep -q "EXIT STATUS" <<<"$page" || fail "man levelhawk has no EXIT STATUS"

# --- bash ---
bash_file=$prefix/share/bash-completion/completions/levelhawk
[ -f "$bash_file" ] || fail "no bash completion at $bash_file"
work=$scratch/files
mkdir -p "$work/takes"
touch "$work/take.wav" "$work/take.flac" "$work/other.txt"
# complete_bash WORD...: what bash offers for the last word.
complete_bash() {
  (cd "$work" && bash -c '
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _levelhawk
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$bash_file" "$@")
}
# expect_bash "EXPECTED..." WORD...: each expected word is offered.
expect_bash() {
  local expected=$1 offered
  shift
  offered=$(complete_bash "$@")
  for word in $expected; do
    grep -qxF -- "$word" <<<"$offered" || fail "bash: '$*' offers no $word (offers: $offered)"
  done
}
expect_bash "denoise" levelhawk den
expect_bash "envelope" levelhawk env
expect_bash "run" levelhawk r
expect_bash "--threshold" levelhawk denoise --thr
expect_bash "--stats --set" levelhawk denoise --s
expect_bash "peak avgabs rms" levelhawk denoise --math ""
expect_bash "continuous rectangle trapezoid" levelhawk envelope --mode ""
expect_bash "on off" levelhawk plot --link ""
expect_bash "float pcm16 pcm24" levelhawk run --format ""
expect_bash "take.wav take.flac" levelhawk denoise take
expect_bash "take.wav" levelhawk analyze --json take.w
expect_bash "takes" levelhawk demo ta
offered=$(complete_bash levelhawk denoise --math r)
[ "$offered" = rms ] || fail "bash: --math r offers '$offered', not rms"

# --- zsh, through a terminal, as a user types ---
zsh_dir=$prefix/share/zsh/site-functions
[ -f "$zsh_dir/_levelhawk" ] || fail "no zsh completion in $zsh_dir"
zsh -n "$zsh_dir/_levelhawk" || fail "zsh: _levelhawk does not parse"
# complete_zsh LINE WORD...: the terminal's text after LINE and a tab, read
# until every WORD has shown or 30 s have passed (compinit is slow on a busy
# machine, so a fixed wait would race it).
complete_zsh() {
  (cd "$work" && ZDOTDIR=$scratch zsh -f -c '
    zmodload zsh/zpty zsh/datetime
    zpty z "zsh -f -i"
    zpty -w z "PS1=\"> \"; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
    zpty -w z "zstyle \":completion:*\" list-prompt \"\"; zstyle \":completion:*\" menu no"
    zpty -w z "levelhawk() { :; }"
    zpty -w -n z "$2"$'"'"'\t'"'"'
    local out="" more word missing deadline=$(( EPOCHSECONDS + 30 ))
    while (( EPOCHSECONDS < deadline )); do
      while zpty -r -t z more; do out+=$more; done
      missing=0
      for word in "${@:3}"; do [[ $out == *"$word"* ]] || missing=1; done
      (( missing )) || break
      sleep 0.2
    done
    print -r -- "$out"
    zpty -d z' _ "$zsh_dir" "$@")
}
expect_zsh() {
  local line=$1 shown
  shift
  shown=$(complete_zsh "$line" "$@" | tr -d '\r')
  for word in "$@"; do
    grep -qF -- "$word" <<<"$shown" || fail "zsh: '$line<tab>' shows no $word (shows: $shown)"
  done
}
expect_zsh "levelhawk deno" "levelhawk denoise"
expect_zsh "levelhawk denoise --thre" "--threshold"
expect_zsh "levelhawk denoise --math " "peak" "avgabs" "rms"
expect_zsh "levelhawk envelope --mode tra" "trapezoid"
expect_zsh "levelhawk denoise take.f" "take.flac"

[ "$failures" -eq 0 ] || {
  echo "$failures failures" >&2
  exit 1
}
echo "man page, bash and zsh completion: all as expected"
