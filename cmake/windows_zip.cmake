# Makes the Windows download, run as a script (cmake -P) by the 64-bit
# Windows build's package-windows target:
#
#   ZIP       the archive to write
#   STAGE     a scratch folder for its contents
#   SOURCE    the source tree (README.md, LICENSE, contrib/)
#   X64, X86  the two programs
#   STRIP     a strip that reads both (MinGW-w64's takes pei-i386 too)
#
# Text files get CR LF line ends, so that Notepad of any Windows version
# shows them as lines.
foreach(var ZIP STAGE SOURCE X64 X86 STRIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_zip.cmake: ${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/x64 ${STAGE}/x86 ${STAGE}/doublecmd)

# The builds carry debugging information; the download does not need it.
function(strip_into arch program)
  execute_process(COMMAND ${STRIP} -o ${STAGE}/${arch}/quorlin.exe ${program}
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "windows_zip.cmake: ${STRIP} failed on ${program}")
  endif()
endfunction()
strip_into(x64 ${X64})
strip_into(x86 ${X86})

# write_crlf(TO TEXT): TEXT with every line ended by CR LF.
function(write_crlf to text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

file(READ ${SOURCE}/README.md text)
write_crlf(${STAGE}/README.txt "${text}")
file(READ ${SOURCE}/LICENSE text)
write_crlf(${STAGE}/LICENSE.txt "${text}")
file(READ ${SOURCE}/contrib/doublecmd/README.md text)
write_crlf(${STAGE}/doublecmd/README.txt "${text}")

# The Double Commander section runs the program where README.txt says to
# put it. A section whose lines moved is an error here rather than a
# download that runs /usr/bin/quorlin.
file(READ ${SOURCE}/contrib/doublecmd/multiarc.ini text)
# The helper script that lists and extracts on Linux does not run there:
# the program is called straight, one message per call by its full name,
# with two-digit years (README.txt says what that means for old dates).
foreach(pair "Archiver=/usr/bin/quorlin\n|Archiver=C:\\quorlin\\quorlin.exe\n"
             "Merge into ~/.config/doublecmd/multiarc.ini (README.md|Merge into Double Commander's multiarc.ini (README.txt"
             "Format0=$z+ yyyy-tt-dd hh:mm:ss n+\n|Format0=$z+ ??yy-tt-dd hh:mm:ss n+\n"
             "List=/usr/share/quorlin/doublecmd/quorlin-dc list %P %AQ\n|List=%P v %AQ\n"
             "Extract=/usr/share/quorlin/doublecmd/quorlin-dc extract %P %AQ %LQ\n|Extract=%P e %AQ %FQ\n"
             "ExtractWithoutPath=/usr/share/quorlin/doublecmd/quorlin-dc flat %P %AQ %LQ\n|ExtractWithoutPath=%P e %AQ %FQ\n")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 linux)
  list(GET pair 1 windows)
  string(FIND "${text}" "${linux}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "windows_zip.cmake: contrib/doublecmd/multiarc.ini has no '${linux}'")
  endif()
  string(REPLACE "${linux}" "${windows}" text "${text}")
endforeach()
write_crlf(${STAGE}/doublecmd/multiarc.ini "${text}")

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip
                        x64/quorlin.exe x86/quorlin.exe README.txt LICENSE.txt
                        doublecmd/multiarc.ini doublecmd/README.txt
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "windows_zip.cmake: could not write ${ZIP}")
endif()
