# Makes the locales named in LOCALES (name.charmap, from the sources of
# Debian's locales package) into the folder OUT, for the tests that run under
# them. cmake -DOUT=... -DLOCALES=... -P make_test_locales.cmake
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(FATAL_ERROR "localedef is missing (Debian package libc-bin)")
endif()
file(MAKE_DIRECTORY "${OUT}")
foreach(locale IN LISTS LOCALES)
  string(REGEX MATCH "^([^.]+)\\.(.+)$" parts "${locale}")
  set(source "${CMAKE_MATCH_1}")
  set(charmap "${CMAKE_MATCH_2}")
  if(NOT EXISTS "/usr/share/i18n/locales/${source}")
    message(FATAL_ERROR "/usr/share/i18n/locales/${source} is missing: install Debian's locales package")
  endif()
  execute_process(COMMAND "${LOCALEDEF}" -i "${source}" -f "${charmap}" "${OUT}/${locale}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "localedef could not make ${locale} (exit ${result})")
  endif()
endforeach()
