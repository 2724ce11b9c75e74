#!/usr/bin/env bash
# Passes when the DLL imports only what the monitor may use: the class library, the runtime
# and the Windows kernel and user interfaces (on x86 also the GCC runtime DLLs).
#   check-imports.sh OBJDUMP DLL
set -uo pipefail
objdump=$1; dll=$2
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z') || exit 1
echo "$imports" | grep -qx 'kernel32.dll' || { echo "FAIL: no imports read from $dll"; exit 1; }
others=$(echo "$imports" | grep -vxE 'afx\.dll|kernel32\.dll|user32\.dll|msvcrt\.dll|libgcc_s_dw2-1\.dll|libstdc\+\+-6\.dll|libwinpthread-1\.dll')
if [ -n "$others" ]; then echo "FAIL: $dll imports" $others; exit 1; fi
echo "$dll imports:" $imports
