# bash completion for quillon
_quillon() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    if [[ $prev == --color ]]; then
        COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
        return
    fi
    case $cur in
        --color=*)
            COMPREPLY=($(compgen -P --color= -W 'auto always never' -- "${cur#--color=}"))
            ;;
        -*)
            COMPREPLY=($(compgen -W '--summary -s --color --color=' -- "$cur"))
            [[ ${COMPREPLY[0]} == --color= ]] && compopt -o nospace
            ;;
        *)
            compopt -o filenames
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
    esac
}
complete -F _quillon quillon
