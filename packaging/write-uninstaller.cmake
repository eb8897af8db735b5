# Run by `cmake --install` after every other file is in place: writes the
# uninstaller kavrel_uninstaller, a shell script that removes the files of
# CMAKE_INSTALL_MANIFEST_FILES, itself included. The accepted homes file
# kavrel_homes_file goes only while it is still empty, and the directories
# kavrel_own_dirs (and the homes file's) only when nothing else is in them.
# DESTDIR works for the uninstaller as it did for the install.
set(destdir "$ENV{DESTDIR}")
string(LENGTH "${destdir}" destdir_length)

# A path as the uninstaller names it: without DESTDIR, in single quotes.
function(kavrel_quoted path out)
  string(SUBSTRING "${path}" 0 ${destdir_length} head)
  if(destdir AND head STREQUAL destdir)
    string(SUBSTRING "${path}" ${destdir_length} -1 path)
  endif()
  if(path MATCHES "'")
    message(FATAL_ERROR "the uninstaller cannot name ${path}: it holds a single quote")
  endif()
  set(${out} "'${path}'" PARENT_SCOPE)
endfunction()

list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${kavrel_uninstaller}")
set(files "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  kavrel_quoted("${file}" quoted)
  string(APPEND files " \\\n  ${quoted}")
endforeach()
get_filename_component(homes_dir "${kavrel_homes_file}" DIRECTORY)
set(dirs "")
foreach(dir IN LISTS kavrel_own_dirs homes_dir)
  kavrel_quoted("${dir}" quoted)
  string(APPEND dirs " ${quoted}")
endforeach()
kavrel_quoted("${kavrel_homes_file}" homes)

message(STATUS "Installing: ${destdir}${kavrel_uninstaller}")
file(WRITE "${destdir}${kavrel_uninstaller}" "#!/bin/sh
# Removes what `cmake --install` put in place for KAVREL ${kavrel_version},
# below DESTDIR when that is set, as it was for the install. The accepted
# homes file goes only while it is empty: an administrator's homes stay.
set -eu
root=\${DESTDIR:-}
for file in${files}; do
  rm -f \"\$root\$file\"
done
homes=\"\$root\"${homes}
if [ -f \"\$homes\" ] && [ ! -s \"\$homes\" ]; then
  rm -f \"\$homes\"
elif [ -e \"\$homes\" ]; then
  echo \"kept \$homes: it lists accepted homes\"
fi
for dir in${dirs}; do
  rmdir \"\$root\$dir\" 2>/dev/null || true
done
")
file(CHMOD "${destdir}${kavrel_uninstaller}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
