# fish completion for brisola: the module names of the library that KELDRA names.
# Installed as share/fish/vendor_completions.d/brisola.fish; the names are those that
# `brisola --list` prints, the library read by brisola itself.

function __quorvane_modules
    # Each line: a name, a tab, its description (in the library's code page: left out).
    command brisola --list </dev/null 2>/dev/null | string replace -r -- '\t.*' ''
end

complete -c brisola -f
complete -c brisola -n __fish_is_first_arg -a '(__quorvane_modules)'
