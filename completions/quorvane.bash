# bash completion for brisola (module names from the library) and tarnwick (a file name).
# Installed as share/bash-completion/completions/brisola and .../tarnwick; the module names
# are those that `brisola --list` prints, the library read by brisola itself.

# The word being completed, as typed, and the part of it that readline will replace.
_quorvane_word() {
  if declare -F _get_comp_words_by_ref >/dev/null; then
    _get_comp_words_by_ref -n =: cur cword
  else
    cur=${COMP_WORDS[COMP_CWORD]} cword=$COMP_CWORD
  fi
}

_brisola() {
  local cur cword
  COMPREPLY=()
  _quorvane_word
  ((cword == 1)) || return 0
  # The typed text without its quoting: an opening quote, or backslashes.
  local quote= word= i c
  case $cur in
    \'*) quote=\' word=${cur#\'} ;;
    \"*) quote=\" word=${cur#\"} word=${word//\\\\/\\} ;;
    *)
      for ((i = 0; i < ${#cur}; i++)); do
        c=${cur:i:1}
        [[ $c == \\ ]] && c=${cur:(++i):1}
        word+=$c
      done
      ;;
  esac
  # Readline replaces only the text after the last "=" or ":" (word breaks).
  local before=
  [[ -z $quote ]] && before=${cur%"${cur##*[=:]}"}
  local name
  local -a names
  _quorvane_names "$word"
  for name in "${names[@]}"; do
    # Inside an opened quote readline takes the name as it is; outside, quoted for the shell.
    if [[ -z $quote ]]; then
      printf -v name '%q' "$name"
      name=${name:${#before}}
    fi
    COMPREPLY+=("$name")
  done
}

# The names of `brisola --list` that begin with $1, letters a to z in either case (as brisola
# compares them), into the caller's `names`.
_quorvane_names() {
  local LC_ALL=C name _ typed=${1^^}
  while IFS=$'\t' read -r name _; do
    [[ ${name^^} == "$typed"* ]] && names+=("$name")
  done < <(command brisola --list </dev/null 2>/dev/null)
}

_tarnwick() {
  local cur cword
  COMPREPLY=()
  _quorvane_word
  ((cword == 1)) || return 0
  if declare -F _filedir >/dev/null; then
    _filedir
  else
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _brisola brisola
complete -F _tarnwick tarnwick
