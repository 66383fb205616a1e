# fish completion for tarnwick: its one argument is the batch file to write.
complete -c tarnwick -f
complete -c tarnwick -n __fish_is_first_arg -F
