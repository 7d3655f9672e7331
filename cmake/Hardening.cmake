# Debian's hardening flags for optimised builds (release and package):
# fortified functions, the stack protector, and a read-only relocation table
# bound at start (-z relro -z now). Taken from dpkg-buildflags where it
# exists, so they follow the platform; the optimisation and debug flags it
# gives are left to the build type. Sanitizer and fuzz builds go without:
# their instrumentation does its own checking, and fortify would hide
# the calls they watch.
option(TALVORIN_HARDEN "Build with Debian's hardening flags (optimised builds only)" ON)

if(NOT TALVORIN_HARDEN OR TALVORIN_SANITIZE OR TALVORIN_FUZZ)
  return()
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" _talvorin_build_type)
if(NOT _talvorin_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  return()  # _FORTIFY_SOURCE needs the optimiser
endif()

set(_talvorin_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
set(_talvorin_link -Wl,-z,relro -Wl,-z,now)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(_talvorin_env ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
  execute_process(COMMAND ${_talvorin_env} ${DPKG_BUILDFLAGS} --get CPPFLAGS
    OUTPUT_VARIABLE _cpp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc1)
  execute_process(COMMAND ${_talvorin_env} ${DPKG_BUILDFLAGS} --get CXXFLAGS
    OUTPUT_VARIABLE _cxx OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc2)
  execute_process(COMMAND ${_talvorin_env} ${DPKG_BUILDFLAGS} --get LDFLAGS
    OUTPUT_VARIABLE _ld OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc3)
  if(_rc1 EQUAL 0 AND _rc2 EQUAL 0 AND _rc3 EQUAL 0)
    separate_arguments(_cpp UNIX_COMMAND "${_cpp}")
    separate_arguments(_cxx UNIX_COMMAND "${_cxx}")
    separate_arguments(_ld UNIX_COMMAND "${_ld}")
    list(FILTER _cxx EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(_talvorin_compile ${_cpp} ${_cxx})
    set(_talvorin_link ${_ld})
  endif()
endif()
message(STATUS "Hardening: ${_talvorin_compile} ${_talvorin_link}")
add_compile_options(${_talvorin_compile})
add_link_options(${_talvorin_link})
