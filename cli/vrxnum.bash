# bash completion for vrxnum

_vrxnum()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    case $prev in
        -o|--output|--exclude|--only)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W 'UTF-8 GB18030 GBK UTF-16 UTF-16LE UTF-16BE UTF-32 UTF-32LE
                UTF-32BE ISO-8859-1 Big5 Shift_JIS' -- "$cur"))
            return
            ;;
        --add-prefix|--add-suffix|--remove-prefix|--remove-suffix|--replace)
            return
            ;;
    esac
    # The second value of --replace is text too.
    if [[ $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD-2]} == --replace ]]; then
        return
    fi

    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if [[ $word == -- ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
        fi
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--extract-num --extract-email --extract-url --add-prefix
            --add-suffix --remove-prefix --remove-suffix --remove-blank --replace
            --normalize-num --dedup --exclude --only --count -o --output --encoding --crlf
            --lf --strict -q
            --quiet -h --help -V --version --valid-num --valid-num-all --classify
            --stats' -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _vrxnum vrxnum
