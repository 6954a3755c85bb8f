# Warning and sanitizer flags shared by the library, the tests and the tools.
if(YAV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(YAV_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

function(yav_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                         -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
  # The 32-bit ARM ABI notes about GCC 7 parameter passing concern no code of ours.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-psabi)
  endif()
  if(YAV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
