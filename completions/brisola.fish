# fish completion for brisola: the module names of the library that KELDRA names.
# Installed as share/fish/vendor_completions.d/brisola.fish; the names come from
# share/quorvane/modules.awk (or modules.awk next to this file).

set -l here (status dirname)
set -g __quorvane_awk $here/modules.awk
test -r $__quorvane_awk; or set __quorvane_awk $here/../../quorvane/modules.awk

function __quorvane_modules
    set -l word (commandline -ct | string unescape)
    # fish reads a tab as the start of a description: such names cannot be offered.
    QUORVANE_WORD="$word" LC_ALL=C awk -f $__quorvane_awk </dev/null 2>/dev/null | string match -v -- '*'\t'*'
end

complete -c brisola -f
complete -c brisola -n __fish_is_first_arg -a '(__quorvane_modules)'
