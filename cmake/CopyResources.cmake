# Copies the files of SOURCE into DESTINATION, each only when it differs. A
# "settings.ini" already at the destination is left alone: the program and
# its users write their settings there (the environment ID, the storage, a
# changed connection), and a rebuild must not take them back.
file(GLOB_RECURSE files RELATIVE "${SOURCE}" LIST_DIRECTORIES false "${SOURCE}/*")
foreach(rel IN LISTS files)
  set(target "${DESTINATION}/${rel}")
  get_filename_component(name "${rel}" NAME)
  if(name STREQUAL "settings.ini" AND EXISTS "${target}")
    continue()
  endif()
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${SOURCE}/${rel}" "${target}" ONLY_IF_DIFFERENT)
endforeach()
