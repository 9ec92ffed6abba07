# Applied per target so third-party code is left alone.
function(korvo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
  if(KORVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
