# http_fetch built into a target over the scripted WinHTTP of these tests, in
# place of the libcurl one: web_access's sources, with the stand-in's own
# crack_url. The unit tests and the fuzz target over the response steps both
# use it, so a new web_access source is added here once.
function(pianzhou_use_scripted_fetch target)
  set(src ${PROJECT_SOURCE_DIR}/src)
  set(here ${PROJECT_SOURCE_DIR}/tests/web_access)
  target_sources(${target} PRIVATE
    ${here}/scripted_winhttp.cpp
    ${src}/platform/winhttp/crack_url.cpp
    ${src}/web_access/cookies.cpp
    ${src}/web_access/fetch_errors.cpp
    ${src}/web_access/header_names.cpp
    ${src}/web_access/http_fetch.cpp
    ${src}/web_access/request_headers.cpp
    ${src}/web_access/url_origin.cpp
  )
  target_include_directories(${target} PRIVATE ${src} ${here})
  target_link_libraries(${target} PRIVATE text_utils platform_com platform_events)
endfunction()
