# pianzhou_c_string_escapes(<out> <value>): the bytes of value (UTF-8, as the
# cache holds it) as \xNN escapes, for a C++ string literal that means the same
# bytes whatever character set the compiler reads its source in.
function(pianzhou_c_string_escapes out value)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()
