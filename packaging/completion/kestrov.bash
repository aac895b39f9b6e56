# bash completion for Kestrov's programs: kestrov, kestrov-log, kestrov-view, kestrov-ports and
# kestrov-sim. Installed once under each program's name, where bash-completion looks for it.

# The serial devices present: the stable names first, then the device nodes.
_kestrov_serial_devices()
{
    local device
    for device in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/ttyAMA* /dev/rfcomm*; do
        [[ -e $device ]] && printf '%s\n' "$device"
    done
}

_kestrov_ports='COM1 COM2 COM3 COM4'
_kestrov_speeds='2400 4800 7200 9600 14400 19200 38400 57600 115200'

_kestrov()
{
    local cur prev words cword
    _init_completion || return
    case $prev in
        --port)
            COMPREPLY=($(compgen -W "$_kestrov_ports" -- "$cur"))
            return
            ;;
        --speed)
            COMPREPLY=($(compgen -W "$_kestrov_speeds" -- "$cur"))
            return
            ;;
    esac
    COMPREPLY=($(compgen -W '--port --speed --connect --record --help --version' -- "$cur"))
}
complete -F _kestrov kestrov

_kestrov_log()
{
    local cur prev words cword
    _init_completion || return
    case $prev in
        --port)
            # COM1 to COM4, a device path, or a name in /dev/serial/by-id alone.
            local by_id=()
            [[ -d /dev/serial/by-id ]] && by_id=($(cd /dev/serial/by-id && compgen -f -- "$cur"))
            COMPREPLY=($(compgen -W "$_kestrov_ports $(_kestrov_serial_devices)" -- "$cur") "${by_id[@]}")
            return
            ;;
        --speed)
            COMPREPLY=($(compgen -W "$_kestrov_speeds" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'csv jsonl influx' -- "$cur"))
            return
            ;;
        --out)
            _filedir
            [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
        --out-dir)
            _filedir -d
            return
            ;;
        --summary | --on-alarm-output | --mqtt-password-file | --mqtt-ca | --mqtt-cert | --mqtt-key)
            _filedir
            return
            ;;
        --on-alarm-exec)
            compopt -o filenames
            COMPREPLY=($(compgen -c -- "$cur"))
            return
            ;;
        --mqtt)
            compopt -o nospace
            COMPREPLY=($(compgen -W 'mqtt:// mqtts://' -- "$cur"))
            return
            ;;
        --duration | --alarm | --stop-when | --metrics | --mqtt-id | --mqtt-prefix | --mqtt-interval | \
            --mqtt-user | --ha-prefix)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W '--port --speed --out --out-dir --duration --format --no-reconnect --quiet
        --alarm --stop-when --summary --on-alarm-exec --on-alarm-output --mqtt --mqtt-id --mqtt-prefix
        --mqtt-interval --mqtt-user --mqtt-password-file --mqtt-ca --mqtt-cert --mqtt-key --ha-discovery
        --ha-prefix --metrics --help --version' -- "$cur"))
}
complete -F _kestrov_log kestrov-log

_kestrov_view()
{
    local cur prev words cword
    _init_completion || return
    case $prev in
        --export-csv | --export-png)
            _filedir
            return
            ;;
        --range | --size)
            return
            ;;
    esac
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir '@(csv|jsonl)'
            return
        fi
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--follow --range --summary --export-csv --export-png --size --help
            --version --' -- "$cur"))
        return
    fi
    _filedir '@(csv|jsonl)'
}
complete -F _kestrov_view kestrov-view

_kestrov_ports()
{
    local cur prev words cword
    _init_completion || return
    case $prev in
        --run-dir | --by-id)
            _filedir -d
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--run-dir --by-id --help --version' -- "$cur"))
        return
    fi
    # The words that are not options (nor their values): the command and its arguments.
    local i args=()
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --run-dir | --by-id) ((i++)) ;;
            -*) ;;
            *) args+=("${words[i]}") ;;
        esac
    done
    case ${#args[@]} in
        0) COMPREPLY=($(compgen -W 'list link unlink' -- "$cur")) ;;
        1) [[ ${args[0]} == link || ${args[0]} == unlink ]] &&
            COMPREPLY=($(compgen -W "$_kestrov_ports" -- "$cur")) ;;
        2) [[ ${args[0]} == link ]] && COMPREPLY=($(compgen -W "$(_kestrov_serial_devices)" -- "$cur")) ;;
    esac
}
complete -F _kestrov_ports kestrov-ports

_kestrov_sim()
{
    local cur prev words cword
    _init_completion || return
    case $prev in
        --dir)
            _filedir -d
            return
            ;;
        --sequence)
            _filedir
            return
            ;;
        --name)
            COMPREPLY=($(compgen -W "$_kestrov_ports" -- "$cur"))
            return
            ;;
        --rate | --baud | --error-rate | --seed | --count | --seconds)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W '--dir --name --rate --baud --fast --point --newline --error-rate --seed
        --sequence --once --count --seconds --hold --help --version' -- "$cur"))
}
complete -F _kestrov_sim kestrov-sim

# ex: filetype=sh
