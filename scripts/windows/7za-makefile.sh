#!/usr/bin/env bash
# Writes a GNU makefile for the standalone 7za.dll (7z format only) into the
# Bundles/Format7z folder of a 7-Zip source tree. The source ships that bundle
# only with an nmake file; its object lists are taken from there and given the
# rules of the tree's own gcc makefiles.
set -euo pipefail
dir=$1/CPP/7zip/Bundles/Format7z
objs=$(sed -n 's/^ *\$O\\\([A-Za-z0-9_]*\)\.obj.*/\1/p' "$dir/makefile" | sort -u)
# The nmake includes (Aes, Crc, LzFindOpt, Sha256, Sort) add these.
objs="$objs Aes AesOpt 7zCrc 7zCrcOpt LzFindOpt Sha256 Sha256Opt Sha256Prepare Sort"
{
  echo "PROG = 7za"
  echo "DEF_FILE = ../../Archive/Archive2.def"
  echo "IS_MINGW = 1"
  echo "LOCAL_FLAGS = -DZ7_DEFLATE_EXTRACT_ONLY -DZ7_BZIP2_EXTRACT_ONLY"
  echo "OBJS = \\"
  for o in $(echo "$objs" | tr ' ' '\n' | sort -u); do echo "  \$O/$o.o \\"; done
  echo "  \$O/resource.o"
  echo
  echo "include ../../7zip_gcc.mak"
} > "$dir/makefile.gcc"
