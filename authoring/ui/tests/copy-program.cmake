# A copy of the program folder as an installation holds it: the program, its libraries, version
# file, plug-ins and resources. The build's own folder also holds test programs and the files of
# programs running from it at the same time (settings, temp and scratch folders, written and
# removed while the copy reads), which a copy of the whole folder would trip over.
#   cmake -DFROM=<program folder> -DTO=<copy> -P copy-program.cmake
file(REMOVE_RECURSE "${TO}")
file(MAKE_DIRECTORY "${TO}")
file(COPY "${FROM}/Scenewright.exe" "${FROM}/kvoKernel.dll" "${FROM}/mm32dcmp.dll" "${FROM}/version.txt"
          "${FROM}/Plugins" "${FROM}/resources" DESTINATION "${TO}" PATTERN "*.debug" EXCLUDE)
