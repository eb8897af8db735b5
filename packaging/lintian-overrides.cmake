# Writes the lintian overrides of the package to `overrides_file`: each
# remark of lintian that does not apply to this package, with the reason,
# for the build at hand (its link, its compiler and its Debian revision).
# Included by packaging/CMakeLists.txt.
set(overrides "")
macro(kavrel_override reason tag)
  string(APPEND overrides "# ${reason}\nkavrel: ${tag}\n")
endmacro()

if(KAVREL_LINK STREQUAL "static")
  kavrel_override("The request program is linked statically on purpose: a CGI program starts
# once per request, and a static one starts fastest (KAVREL_LINK)."
    "statically-linked-binary [usr/lib/cgi-bin/kavrel]")
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND kavrel_hardening)
  kavrel_override("Built with clang, kavrel-check's calls of snprintf go unchecked: glibc's
# checked printf functions need GCC's __builtin_va_arg_pack. Its other
# checked calls are there (__memcpy_chk); Debian builds with GCC, which
# checks snprintf too."
    "hardening-no-fortify-functions [usr/bin/kavrel-check]")
endif()
if(KAVREL_DEB_REVISION STREQUAL "1")
  kavrel_override("This package is built by the sites that run KAVREL, not uploaded to
# Debian, so there is no ITP bug for its first changelog entry to close."
    "initial-upload-closes-no-bugs [usr/share/doc/kavrel/changelog.Debian.gz:1]")
endif()
kavrel_override("kavrel(8) is the page of the request program, which the web server runs
# from /usr/lib/cgi-bin and which is on no one's PATH on purpose."
  "spare-manual-page [usr/share/man/man8/kavrel.8.gz]")
kavrel_override("kavrel-check reads gzip-compressed logs with Debian's zlib, linked in
# statically so that it needs nothing at run time besides the C and C++
# libraries."
  "embedded-library zlib [usr/bin/kavrel-check]")
file(WRITE "${overrides_file}" "${overrides}")
