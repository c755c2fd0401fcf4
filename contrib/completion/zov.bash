# bash completion for zov: commands, options, and for def and refs the
# names in the database. Source it, or install it as
# /usr/share/bash-completion/completions/zov.

_zov_names() {
  # The database zov would use, with the options given so far that choose it.
  local prefix=$1
  shift
  "${ZOV_COMPLETION_COMMAND:-zov}" "$@" --json --color=never def -- "$prefix*" 2>/dev/null |
    sed -n 's/.*"name":"\([^"\\]*\)".*/\1/p' | sort -u
}

_zov() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion -n = || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local options="-d --db -t --type -i --ignore-case -w --exact --flat --context --no-text
    --json --strict --color -h --help -V --version"
  local commands="def refs file files stale"

  case $prev in
    -d | --db)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    -t | --type)
      COMPREPLY=($(compgen -W "type func" -- "$cur"))
      return
      ;;
  esac
  case $cur in
    --color=* | --colour=*)
      COMPREPLY=($(compgen -W "auto always never" -- "${cur#*=}"))
      return
      ;;
    --db=*)
      COMPREPLY=($(compgen -d -- "${cur#*=}"))
      return
      ;;
    --type=*)
      COMPREPLY=($(compgen -W "type func" -- "${cur#*=}"))
      return
      ;;
  esac

  # The command so far, and the options that choose the database.
  local command="" i w
  local chosen=()
  for ((i = 1; i < cword; i++)); do
    w=${words[i]}
    case $w in
      -d | --db | -t | --type)
        chosen+=("$w" "${words[i + 1]}")
        ((i++))
        ;;
      -d* | --db=* | -t* | --type=* | -i | --ignore-case)
        chosen+=("$w")
        ;;
      -*) ;;
      *) [ -z "$command" ] && command=$w ;;
    esac
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    def | refs) COMPREPLY=($(_zov_names "$cur" "${chosen[@]}")) ;;
    file) COMPREPLY=($(compgen -f -- "$cur")) ;;
    *) COMPREPLY=() ;;
  esac
}

complete -F _zov zov
