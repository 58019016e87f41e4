# bash completion for quillon. tests/unit/option_lists_test.cpp checks it
# against the table of options in src/cli/option_table.cpp: the words it
# offers, and which options take the next word as their value.
_quillon() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local values='auto always never'
    local i
    # After "--" every word is a file name. A colour value is skipped, so that
    # "--color --" ends nothing; with "=" in COMP_WORDBREAKS, "--color=VALUE"
    # arrives as the three words "--color" "=" "VALUE".
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --color|--jobs|-j|--files-from|--require|--only|--trust)
                if [[ ${COMP_WORDS[i+1]} == = ]]; then ((i += 2)); else ((i += 1)); fi
                ;;
            --)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
                return
                ;;
        esac
    done
    # The value of "--color VALUE", or of "--color=VALUE" split at "=": readline
    # then completes only what follows the "=", which is empty while the word
    # itself is the "=".
    if [[ $prev == --color ]]; then
        [[ $cur == = ]] && cur=
        COMPREPLY=($(compgen -W "$values" -- "$cur"))
        return
    fi
    if [[ $prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --color ]]; then
        COMPREPLY=($(compgen -W "$values" -- "$cur"))
        return
    fi
    # A count of jobs; a list of paths, which is a file (or "-").
    if [[ $prev == --jobs || $prev == -j || ($prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --jobs) ]]; then
        [[ $cur == = ]] && cur=
        COMPREPLY=($(compgen -W "1 2 4 8 16 32 64" -- "$cur"))
        return
    fi
    if [[ $prev == --files-from || $prev == --trust ||
          ($prev == = && (${COMP_WORDS[COMP_CWORD-2]} == --files-from || ${COMP_WORDS[COMP_CWORD-2]} == --trust)) ]]; then
        [[ $cur == = ]] && cur=
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    # The checks and the sets of them, as one comma-separated word.
    if [[ $prev == --require || ($prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --require) ]]; then
        [[ $cur == = ]] && cur=
        COMPREPLY=($(compgen -W "default all aslr high_entropy_va image_base_above_4gib nx cfg cet_shadow_stack
            safeseh stack_cookie force_integrity no_writable_executable_section no_writable_shared_section
            no_executable_import_section signature_digests_match signature_strong_digests" -- "$cur"))
        return
    fi
    # The blocks, as one comma-separated word.
    if [[ $prev == --only || ($prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --only) ]]; then
        [[ $cur == = ]] && cur=
        COMPREPLY=($(compgen -W "dos_header file_header optional_header data_directories sections imports exports
            bound_imports delay_imports debug_directory tls_directory load_config base_relocations
            exception_directory resources clr_header certificates rich_header overlay coff_symbol_table warnings hashes signatures
            checks" -- "$cur"))
        return
    fi
    case $cur in
        --color=*)
            # "=" is not a word break here: the whole word is replaced.
            COMPREPLY=($(compgen -P --color= -W "$values" -- "${cur#--color=}"))
            ;;
        -*)
            COMPREPLY=($(compgen -W '--summary -s --all -a --hashes --signatures --trust --checks --require --only --demangle --oneline --json --color --color= --recursive -r --follow-links -L
                --quiet-errors -q --files-from --null -0 --jobs -j --help -h --version --' -- "$cur"))
            [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == --color= ]] && compopt -o nospace 2>/dev/null
            ;;
        *)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
    esac
}
complete -F _quillon quillon
