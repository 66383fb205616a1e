# Module names for shell completion of `brisola NAME`, one a line, as the library writes them.
#
# Run as: LC_ALL=C awk -f modules.awk </dev/null
# with KELDRA (the library, "keldra.lib" when empty or absent) and QUORVANE_WORD (the typed
# prefix) in the environment. Prints the names of the library's records that start with the
# prefix, letters a to z compared without regard to case, each name once (the first spelling:
# the runner takes the first record of a name), and none that the runner can never match: an
# empty name, or one holding a blank, a CR or an LF. Prints nothing when the library cannot be
# found or is no regular file. The library is found and read as the programs do: "\" and "/"
# both separate components, and a component with no entry of exactly its name takes the first
# entry, in byte order, that equals it with a to z folded.

BEGIN {
  lower = "abcdefghijklmnopqrstuvwxyz"
  upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  nul = sprintf("%c", 0)
  ctrl_z = sprintf("%c", 26)
  word = fold(ENVIRON["QUORVANE_WORD"])
  name = ENVIRON["KELDRA"]
  if (name == "") name = "keldra.lib"
  path = find_library(name)
  if (path != "") read_library(path)
  exit 0
}

# The letters a to z turned into A to Z; every other byte unchanged.
function fold(text,    out, i, c, k) {
  out = ""
  for (i = 1; i <= length(text); i++) {
    c = substr(text, i, 1)
    k = index(lower, c)
    out = out (k ? substr(upper, k, 1) : c)
  }
  return out
}

# The text quoted for sh.
function quoted(text,    out, k) {
  out = ""
  while ((k = index(text, "'")) > 0) {
    out = out substr(text, 1, k - 1) "'\\''"
    text = substr(text, k + 1)
  }
  return "'" out text "'"
}

# The host path of a library name, or "" when the programs could not read it as a file.
function find_library(name,    head, cwd, count, part, stack, depth, i, c, dir, entry) {
  head = fold(substr(name, 1, 5))
  if (head ~ /^(KYBD|SCRN|CONS|COM1|COM2|LPT1|LPT2|LPT3|PIPE):$/) return ""  # a device
  for (i = 1; i <= length(name); i++) {
    c = substr(name, i, 1)
    if (c < " " || index("*?\"<>|:", c)) return ""  # a bad file name; a drive letter too
  }
  depth = 0
  if (name !~ /^[\/\\]/) {
    "pwd" | getline cwd
    close("pwd")
    count = split(cwd, part, "/")
    for (i = 1; i <= count; i++)
      if (part[i] != "") stack[++depth] = part[i]
  }
  count = split(name, part, /[\/\\]/)
  for (i = 1; i <= count; i++) {
    if (part[i] == "" || part[i] == ".") continue
    if (part[i] == "..") {
      if (depth == 0) return ""  # above the root
      depth--
      continue
    }
    stack[++depth] = part[i]
  }
  if (depth == 0) return ""
  path = ""
  for (i = 1; i <= depth; i++) path = path "/" stack[i]
  if (is_file(path)) return path
  # Some component has no entry of exactly its name: look each one up.
  dir = ""
  for (i = 1; i <= depth; i++) {
    entry = entry_in(dir == "" ? "/" : dir, stack[i])
    if (entry == "") return ""
    dir = dir "/" entry
  }
  return is_file(dir) ? dir : ""
}

function is_file(path) {
  return system("test -f " quoted(path)) == 0
}

# The entry of `dir` named `component`, or else the first in byte order equal to it with a to
# z folded; "" when there is none.
function entry_in(dir, component,    listing, line, want, found) {
  listing = "LC_ALL=C ls -a " quoted(dir) " 2>/dev/null"
  want = fold(component)
  found = ""
  while ((listing | getline line) > 0) {
    if (line == component) {
      found = line
      break
    }
    if (found == "" && fold(line) == want) found = line
  }
  close(listing)
  return found
}

# Lines end at a CR (an LF right after it goes with it) unless the CR comes directly after an
# LF of the same line; bytes 00h are dropped, and a Ctrl-Z ends the data.
function read_library(path,    saved_rs, chunk, line, at, stop, after_cr, lf_before) {
  saved_rs = RS
  RS = "\r"
  line = ""
  after_cr = 0
  stop = 0
  while ((getline chunk < path) > 0) {
    at = index(chunk, ctrl_z)
    if (at) {
      chunk = substr(chunk, 1, at - 1)
      stop = 1
    }
    if (after_cr && substr(chunk, 1, 1) == "\n") chunk = substr(chunk, 2)
    after_cr = 0
    lf_before = substr(chunk, length(chunk)) == "\n"
    line = line without_nul(chunk)
    if (stop) break
    if (lf_before) {
      line = line "\r"  # the CR after an LF of this line is part of it
      continue
    }
    take(line)
    line = ""
    after_cr = 1
  }
  take(line)
  close(path)
  RS = saved_rs
}

function without_nul(text,    out, k) {
  out = ""
  while ((k = index(text, nul)) > 0) {
    out = out substr(text, 1, k - 1)
    text = substr(text, k + 1)
  }
  return out text
}

# One record: its name is field 1 when the line has a ";".
function take(line,    at, name, key) {
  at = index(line, ";")
  if (at == 0) return
  name = substr(line, 1, at - 1)
  if (name == "" || index(name, " ") || index(name, "\r") || index(name, "\n")) return
  if (fold(substr(name, 1, length(word))) != word) return
  key = fold(name)
  if (key in seen) return
  seen[key] = 1
  print name
}
