# crypt: the test checks the hashes the account tools wrote.
tarnis_gtest(util_sistema_outros_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sistema_outros_test.cpp LINKS tarnis_util crypt)
