# cmake -DFILE=path -P EmptyFileIfMissing.cmake: makes an empty file where there is nothing of that name,
# and leaves anything that is already there as it is.
if(NOT EXISTS "${FILE}" AND NOT IS_SYMLINK "${FILE}")
  file(WRITE "${FILE}" "")
endif()
