# The README that is installed for users: README.md (KELDRA_README_IN) without the parts that only a
# source tree has (from a line "<!-- source only -->" to "<!-- end source only -->": the
# build, the make targets, the developer documents), each line
# "<!-- installed: TEXT -->" becoming TEXT, written to KELDRA_README_OUT. Run at configure time
# (cmake/install.cmake) or as `cmake -DKELDRA_README_IN=... -DKELDRA_README_OUT=... -P cmake/user-readme.cmake`.
file(READ "${KELDRA_README_IN}" keldra_text)
set(keldra_start "<!-- source only -->\n")
set(keldra_end "<!-- end source only -->\n")
string(LENGTH "${keldra_end}" keldra_end_length)
set(keldra_out "")
while(TRUE)
  string(FIND "${keldra_text}" "${keldra_start}" keldra_at)
  if(keldra_at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${keldra_text}" 0 ${keldra_at} keldra_before)
  string(APPEND keldra_out "${keldra_before}")
  string(SUBSTRING "${keldra_text}" ${keldra_at} -1 keldra_text)
  string(FIND "${keldra_text}" "${keldra_end}" keldra_at)
  if(keldra_at EQUAL -1)
    message(FATAL_ERROR "${KELDRA_README_IN}: a \"source only\" part without its end")
  endif()
  math(EXPR keldra_at "${keldra_at} + ${keldra_end_length}")
  string(SUBSTRING "${keldra_text}" ${keldra_at} -1 keldra_text)
endwhile()
string(APPEND keldra_out "${keldra_text}")
string(REGEX REPLACE "<!-- installed: ([^\n]*) -->" "\\1" keldra_out "${keldra_out}")
file(WRITE "${KELDRA_README_OUT}" "${keldra_out}")
