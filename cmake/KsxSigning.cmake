# SPDX-License-Identifier: Apache-2.0
# The signing key of the family's loadable libraries.
#
# The program carries the public half (a 1024-bit modulus and a public
# exponent); the private half never enters the source tree. Settings:
#   KSX_SIGN_MODULUS      256 hex digits; empty: taken from the private key
#   KSX_SIGN_EXPONENT     hex, at most 6 digits (default 10001)
#   KSX_SIGN_PRIVATE_KEY  PEM private key that signs the project's own
#                         libraries after linking
# With none of them set, the build makes a key pair in its own folder, builds
# its public half into the program and signs with its private half, so that
# a build works with self-protection on. A build given only a modulus leaves
# its libraries unsigned (sign them with ksxsign).

set(KSX_SIGN_MODULUS "" CACHE STRING "Verification key modulus (1024 bits, 256 hex digits)")
set(KSX_SIGN_EXPONENT "" CACHE STRING "Verification key public exponent (hex, at most 6 digits)")
set(KSX_SIGN_PRIVATE_KEY "" CACHE FILEPATH "PEM private key that signs the project's own libraries")

find_program(KSX_OPENSSL openssl)
set(KSX_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing")

# Makes a 1024-bit key pair (exponent 65537) at path unless one is there.
function(ksx_make_key_pair path)
    if(EXISTS "${path}")
        return()
    endif()
    if(NOT KSX_OPENSSL)
        message(FATAL_ERROR "openssl is needed to make the build's signing key (or set KSX_SIGN_MODULUS)")
    endif()
    file(MAKE_DIRECTORY "${KSX_SIGNING_DIR}")
    execute_process(
        COMMAND "${KSX_OPENSSL}" genrsa -traditional -out "${path}" 1024
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "could not make a signing key: ${err}")
    endif()
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

# Reads the public half of a PEM private key as hex digits.
function(ksx_public_half pem outModulus outExponent)
    if(NOT KSX_OPENSSL)
        message(FATAL_ERROR "openssl is needed to read the signing key ${pem}")
    endif()
    execute_process(COMMAND "${KSX_OPENSSL}" rsa -in "${pem}" -noout -modulus
        RESULT_VARIABLE rc OUTPUT_VARIABLE mod ERROR_VARIABLE err)
    execute_process(COMMAND "${KSX_OPENSSL}" rsa -in "${pem}" -noout -text
        RESULT_VARIABLE rc2 OUTPUT_VARIABLE text ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT mod MATCHES "Modulus=([0-9A-Fa-f]+)")
        message(FATAL_ERROR "cannot read the RSA key ${pem}: ${err}")
    endif()
    set(m "${CMAKE_MATCH_1}")
    if(NOT text MATCHES "publicExponent: [0-9]+ \\(0x([0-9A-Fa-f]+)\\)")
        message(FATAL_ERROR "cannot read the public exponent of ${pem}")
    endif()
    set(${outModulus} "${m}" PARENT_SCOPE)
    set(${outExponent} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

set(_modulus "${KSX_SIGN_MODULUS}")
set(_exponent "${KSX_SIGN_EXPONENT}")
set(KSX_SIGNING_KEY "${KSX_SIGN_PRIVATE_KEY}")
if(_modulus STREQUAL "" AND KSX_SIGNING_KEY STREQUAL "")
    set(KSX_SIGNING_KEY "${KSX_SIGNING_DIR}/build-key.pem")
    ksx_make_key_pair("${KSX_SIGNING_KEY}")
endif()
if(NOT KSX_SIGNING_KEY STREQUAL "")
    ksx_public_half("${KSX_SIGNING_KEY}" _keyModulus _keyExponent)
    if(_modulus STREQUAL "")
        set(_modulus "${_keyModulus}")
        set(_exponent "${_keyExponent}")
    else()
        string(TOUPPER "${_modulus}" _a)
        string(TOUPPER "${_keyModulus}" _b)
        if(NOT _a STREQUAL _b)
            message(FATAL_ERROR "KSX_SIGN_PRIVATE_KEY does not belong to KSX_SIGN_MODULUS")
        endif()
    endif()
endif()
if(_exponent STREQUAL "")
    set(_exponent "10001")
endif()

string(LENGTH "${_exponent}" _len)
if(NOT _modulus MATCHES "^[0-9A-Fa-f]+$" OR NOT _exponent MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "the signing key's modulus and exponent must be hex digits")
endif()
string(LENGTH "${_modulus}" _mlen)
if(NOT _mlen EQUAL 256 OR _modulus MATCHES "^[0-7]" OR _len GREATER 6)
    message(FATAL_ERROR "the signing key must be a 1024-bit modulus (256 hex digits) and an exponent of at most 3 bytes")
endif()
math(EXPR _e "0x${_exponent}")
if(_e LESS 65537)
    # The block is not padded, so a small exponent lets anyone make a block
    # whose low bytes decrypt to what they like.
    message(WARNING "public exponent ${_e} is below 65537; signatures with it can be forged")
endif()

# Big-endian byte lists for the generated source.
function(ksx_hex_bytes hex width out)
    string(LENGTH "${hex}" n)
    math(EXPR pad "${width} * 2 - ${n}")
    string(REPEAT "0" ${pad} zeros)
    set(hex "${zeros}${hex}")
    set(list "")
    math(EXPR last "${width} - 1")
    foreach(i RANGE 0 ${last})
        math(EXPR at "${i} * 2")
        string(SUBSTRING "${hex}" ${at} 2 byte)
        string(APPEND list "0x${byte},")
        math(EXPR col "(${i} + 1) % 12")
        if(col EQUAL 0)
            string(APPEND list "\n    ")
        else()
            string(APPEND list " ")
        endif()
    endforeach()
    set(${out} "${list}" PARENT_SCOPE)
endfunction()

ksx_hex_bytes("${_modulus}" 128 _modBytes)
ksx_hex_bytes("${_exponent}" 3 _expBytes)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/SignKeyData.inc" CONTENT
"// Generated by the build from its signing key setting.
const std::uint8_t kModulus[128] = {
    ${_modBytes}};
const std::uint8_t kExponent[3] = {${_expBytes}};
" @ONLY)
set(KSX_SIGN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# Test keys: always made in the build folder, never the build's own key, so
# that tests can sign what they like whatever key the program carries.
if(KSX_BUILD_TESTS OR KSX_BUILD_BENCH OR KSX_BUILD_FUZZERS)
    set(KSX_TEST_SIGN_KEY "${KSX_SIGNING_DIR}/test-key.pem")
    set(KSX_TEST_OTHER_KEY "${KSX_SIGNING_DIR}/test-other-key.pem")
    ksx_make_key_pair("${KSX_TEST_SIGN_KEY}")
    ksx_make_key_pair("${KSX_TEST_OTHER_KEY}")
    # The same key in the PKCS#8 form that openssl writes by default.
    set(KSX_TEST_PKCS8_KEY "${KSX_SIGNING_DIR}/test-key-pkcs8.pem")
    if(NOT EXISTS "${KSX_TEST_PKCS8_KEY}")
        execute_process(COMMAND "${KSX_OPENSSL}" pkey -in "${KSX_TEST_SIGN_KEY}" -out "${KSX_TEST_PKCS8_KEY}"
            RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "could not write ${KSX_TEST_PKCS8_KEY}")
        endif()
    endif()
endif()

# Signs a loadable library of the project with the build's private key after
# every link. Without a private key the library stays unsigned.
function(ksx_sign_library target)
    if(KSX_SIGNING_KEY STREQUAL "")
        message(STATUS "${target}: not signed (no KSX_SIGN_PRIVATE_KEY)")
        return()
    endif()
    add_dependencies(${target} ksxsign)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ksxsign --key "${KSX_SIGNING_KEY}" "$<TARGET_FILE:${target}>"
        COMMENT "Signing ${target}"
        VERBATIM)
endfunction()
