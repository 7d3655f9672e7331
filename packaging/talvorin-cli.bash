# bash completion for talvorin-cli

_talvorin_cli_files()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -f -- "$1"))
}

_talvorin_cli()
{
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    # The subcommand is the first word after the program's name.
    command=${COMP_WORDS[1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'encrypt decrypt text wipe --help --version' -- "$cur"))
        return
    fi

    # After --, every word is a file.
    for ((i = 2; i < COMP_CWORD; i++)); do
        if [ "${COMP_WORDS[i]}" = "--" ]; then
            [ "$command" = text ] || _talvorin_cli_files "$cur"
            return
        fi
    done

    case $prev in
        --mode)
            COMPREPLY=($(compgen -W 'text full' -- "$cur"))
            return ;;
        --password-file)
            _talvorin_cli_files "$cur"
            return ;;
        --jobs)
            COMPREPLY=($(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur"))
            return ;;
    esac

    local opts common='--quiet --help'
    case $command in
        encrypt)
            opts="--mode --backup --backup= --password-stdin --force --jobs --progress $common" ;;
        decrypt)
            opts="--backup --backup= --password-stdin --force --jobs --progress $common" ;;
        text)
            if [ "$COMP_CWORD" -eq 2 ]; then
                COMPREPLY=($(compgen -W 'encrypt decrypt' -- "$cur"))
                return
            fi
            COMPREPLY=($(compgen -W "--password-file $common" -- "$cur"))
            return ;;
        wipe)
            opts="--yes --help" ;;
        *)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts --" -- "$cur"))
        [ ${#COMPREPLY[@]} -eq 1 ] && [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    else
        _talvorin_cli_files "$cur"
    fi
}

complete -F _talvorin_cli talvorin-cli
