# SPDX-License-Identifier: ISC
# The ID of a key file, computed as `signtool id` computes it.
#
# Included, it defines signcheck_key_id(); run as a script it prints the ID of
# one file, for the tests that hold it to `signtool id`:
#   cmake -DKEY_FILE=key.pub -P KeyId.cmake

# signcheck_key_id(<out> <key file>): the first 16 hex digits of the SHA-256
# of "p=P\nq=Q\ng=G\ny=Y\n", each number in upper-case hex without leading
# zeros.  A plain private key file gives the same ID as its public half; an
# encrypted one stops with a message, since only signtool can open it.
function(signcheck_key_id out file)
  file(STRINGS ${file} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^-----BEGIN ENCRYPTED PRIVATE KEY-----")
      message(FATAL_ERROR "${file} is encrypted with a passphrase, which the build cannot ask for: "
                          "give a key without one (`signtool passwd --no-passphrase` on a copy), or none")
    endif()
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES "^[ \t\r]*([pqgy])[ \t]*=[ \t]*([0-9A-Fa-f]+)[ \t\r]*$")
      set(name ${CMAKE_MATCH_1})
      string(TOUPPER "${CMAKE_MATCH_2}" hex)
      # One match, anchored once: REGEX REPLACE would apply "^" again after
      # each replacement and eat zeros inside the number.
      string(REGEX MATCH "^0*(.+)$" ignored "${hex}")
      set(value_${name} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(canonical "")
  foreach(name p q g y)
    if(NOT DEFINED value_${name})
      message(FATAL_ERROR "${file} is not a key file: it has no '${name} = hex' line")
    endif()
    string(APPEND canonical "${name}=${value_${name}}\n")
  endforeach()
  string(SHA256 digest "${canonical}")
  string(SUBSTRING ${digest} 0 16 id)
  set(${out} ${id} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED KEY_FILE)
  signcheck_key_id(id ${KEY_FILE})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${id})
endif()
