# bash completion for talvorin-cli

_talvorin_cli_files()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -f -- "$1"))
}

# The options each command takes, and only those: what it would refuse
# with exit 2 (decrypt --armor, encrypt --identity) is never offered. One
# table, so a new option is one word here. For text, $2 is the direction.
_talvorin_cli_options()
{
    local common='--quiet --help --version'
    local password='--password-stdin --password-file --password-fd'
    local files="--backup --backup= --force --output --recursive --jobs $password --progress --verbose"
    case $1 in
        encrypt) echo "--mode $files --recipient --recipients-file --armor $common" ;;
        decrypt) echo "$files --identity $common" ;;
        convert) echo "--recipient --recipients-file --armor --force --recursive --jobs $password --progress --verbose $common" ;;
        keygen) echo "--output -y --help --version" ;;
        info) echo "--recursive --help --version" ;;
        wipe) echo "--yes --progress $common" ;;
        text)
            case $2 in
                encrypt) echo "--mode --recipient --recipients-file --password-file --password-fd $common" ;;
                decrypt) echo "--identity --password-file --password-fd $common" ;;
                *) return 1 ;;
            esac ;;
        *) return 1 ;;
    esac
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
        COMPREPLY=($(compgen -W 'encrypt decrypt info text wipe keygen convert --help --version' -- "$cur"))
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
        --mode|-m)
            if [ "$command" = text ]; then
                COMPREPLY=($(compgen -W 'age' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'text full age' -- "$cur"))
            fi
            return ;;
        --recipient)
            return ;;
        --password-file|--output|-o|--identity|-i|--recipients-file|-R|-y)
            _talvorin_cli_files "$cur"
            return ;;
        --password-fd)
            COMPREPLY=($(compgen -W '3 4 5' -- "$cur"))
            return ;;
        --jobs|-j)
            COMPREPLY=($(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur"))
            return ;;
    esac

    if [ "$command" = text ] && [ "$COMP_CWORD" -eq 2 ]; then
        COMPREPLY=($(compgen -W 'encrypt decrypt' -- "$cur"))
        return
    fi
    local opts
    opts=$(_talvorin_cli_options "$command" "${COMP_WORDS[2]}") || return
    if [ "$command" = text ]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts --" -- "$cur"))
        [ ${#COMPREPLY[@]} -eq 1 ] && [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    else
        _talvorin_cli_files "$cur"
    fi
}

complete -F _talvorin_cli talvorin-cli
