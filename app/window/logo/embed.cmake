# Turns a binary file into a comma-separated list of byte literals for an
# array initialiser: cmake -DINPUT=<file> -DOUTPUT=<file> -P embed.cmake
file(READ "${INPUT}" hex HEX)
# 16 bytes to a line keeps the generated file readable.
string(REPEAT "[0-9a-f]" 32 line_of_hex)
string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "${bytes}\n")
