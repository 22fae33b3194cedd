# The digests of util/digest.h (BCrypt on Windows, OpenSSL elsewhere).
tarnis_gtest(util_digest_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/digest_test.cpp LINKS tarnis_util)
