#!/usr/bin/python3
"""Checks the Windows programs of a build without running them.
Usage: check-pe.py BIN_DIR i686|x86_64 [--published]
Every .exe: the right PE kind and machine, and imports of system DLLs only (the
runtime is static, OpenSSL is linked in). quillet-stub.exe: its VERSIONINFO.
tarnis.exe, tarnis-tool.exe and windows_backend_test.exe: the RCDATA resources,
language 1033, each a PE of the right machine. tarnis.exe and tarnis-tool.exe: the
version block's texts an administrator reads; tarnis.exe: its icon group and the
manifest (common controls 6, per-monitor DPI awareness). --published (the folder of
cmake --install --strip): each program without symbols or debug sections.
Prints one line per finding and exits 1 when one failed."""
import os
import sys

import pefile

SYSTEM = {
    "kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "msvcrt.dll", "ws2_32.dll", "iphlpapi.dll", "netapi32.dll", "psapi.dll", "version.dll",
    "crypt32.dll", "gdi32.dll", "bcrypt.dll", "winhttp.dll", "shlwapi.dll", "comdlg32.dll",
    "winspool.drv", "ntdll.dll", "secur32.dll", "userenv.dll", "api-ms-win-crt-runtime-l1-1-0.dll",
    "comctl32.dll", "uxtheme.dll", "dwmapi.dll", "imm32.dll", "winmm.dll", "msimg32.dll",
    "shcore.dll", "oleacc.dll", "dnsapi.dll", "mswsock.dll", "ncrypt.dll",
}
MACHINE = {"i686": 0x14C, "x86_64": 0x8664}
MAGIC = {"i686": 0x10B, "x86_64": 0x20B}
failed = []


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        failed.append(text)


def version_strings(pe):
    strings = {}
    for fi in getattr(pe, "FileInfo", [[]])[0]:
        for st in getattr(fi, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in st.entries.items()})
    return strings


def resources(pe, type_id):
    """{resource id or name: data} of one resource type."""
    found = {}
    for t in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        if t.id != type_id:
            continue
        for r in t.directory.entries:
            for lang in r.directory.entries:
                found[r.id if r.id is not None else str(r.name)] = pe.get_data(
                    lang.data.struct.OffsetToData, lang.data.struct.Size)
    return found


def check_product(pe, name):
    """What the file's properties, the shell and the window show of the product."""
    strings = version_strings(pe)
    base = name[:-len(".exe")]
    for key, want in (("CompanyName", "Vorkel"), ("ProductName", "Tarnis"),
                      ("InternalName", base), ("OriginalFilename", name)):
        check(strings.get(key) == want, f"{name}: {key} {want!r} (found {strings.get(key)!r})")
    check("Vorkel" in strings.get("LegalCopyright", ""), f"{name}: LegalCopyright names the maker")
    check(strings.get("FileVersion", "").count(".") == 3, f"{name}: FileVersion a.b.c.d")
    if name != "tarnis.exe":
        return
    groups = resources(pe, 14)  # RT_GROUP_ICON
    icons = resources(pe, 3)  # RT_ICON
    ok = 1 in groups and len(groups[1]) >= 6
    sizes = set()
    if ok:
        count = int.from_bytes(groups[1][4:6], "little")
        for i in range(count):
            e = groups[1][6 + 14 * i:6 + 14 * (i + 1)]
            sizes.add(e[0] or 256)
            ok = ok and int.from_bytes(e[12:14], "little") in icons
    check(ok and {16, 32, 48, 256} <= sizes, f"{name}: icon group 1 with 16, 32, 48 and 256 pixels {sorted(sizes)}")
    manifest = resources(pe, 24).get(1, b"").decode("utf-8", "replace")
    check("Microsoft.Windows.Common-Controls" in manifest and 'version="6.0.0.0"' in manifest,
          f"{name}: manifest asks for common controls 6")
    check("PerMonitorV2" in manifest and "true/pm" in manifest,
          f"{name}: manifest declares per-monitor DPI awareness")


def section_name(pe, s):
    """A section's name; names longer than 8 bytes are "/N", N an offset into the string
    table that follows the symbols."""
    name = s.Name.rstrip(b"\0").decode(errors="replace")
    if not name.startswith("/") or not pe.FILE_HEADER.PointerToSymbolTable:
        return name
    at = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols + int(name[1:])
    data = pe.__data__[at:at + 256]
    return data.split(b"\0", 1)[0].decode(errors="replace")


def check_stripped(pe, name):
    debug = [n for n in (section_name(pe, s) for s in pe.sections) if n.startswith(".debug")]
    check(pe.FILE_HEADER.NumberOfSymbols == 0 and not debug,
          f"{name}: stripped (symbols {pe.FILE_HEADER.NumberOfSymbols}, debug sections {debug})")


def main():
    bindir, arch = sys.argv[1], sys.argv[2]
    published = "--published" in sys.argv[3:]
    exes = sorted(f for f in os.listdir(bindir) if f.endswith(".exe"))
    check(len(exes) > 0, f"{bindir} holds programs")
    for name in exes:
        # Only the directories looked at: the programs carry debug information and
        # megabytes of resources, which a full parse walks for a minute.
        pe = pefile.PE(os.path.join(bindir, name), fast_load=True)
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        check(pe.FILE_HEADER.Machine == MACHINE[arch] and pe.OPTIONAL_HEADER.Magic == MAGIC[arch],
              f"{name}: {'PE32' if arch == 'i686' else 'PE32+'} for {arch}")
        dlls = sorted(e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
        foreign = [d for d in dlls if d not in SYSTEM]
        check(not foreign, f"{name}: imports only system DLLs {foreign or ''}")
        if published:
            check_stripped(pe, name)
        if name in ("tarnis.exe", "tarnis-tool.exe"):
            check_product(pe, name)
        if name == "quillet-stub.exe":
            vs = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
            check(vs is not None and (vs.FileVersionMS, vs.FileVersionLS) == (3 << 16, 0),
                  f"{name}: VERSIONINFO 3.0.0.0")
            strings = {}
            for fi in getattr(pe, "FileInfo", [[]])[0]:
                for st in getattr(fi, "StringTable", []):
                    strings.update({k.decode(): v.decode() for k, v in st.entries.items()})
            check(strings.get("ProductName") == "Quillet", f"{name}: ProductName Quillet")
        if name in ("windows_backend_test.exe", "tarnis.exe", "tarnis-tool.exe"):
            found = {}
            for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
                if t.id != 10:  # RT_RCDATA
                    continue
                for r in t.directory.entries:
                    for lang in r.directory.entries:
                        data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                        found[str(r.name)] = (lang.id, data)
            want = {"DLL7Z": 0x14C, "DLL7Z221_32": 0x14C, "DLL7Z221_64": 0x8664}
            # OpenSSL is linked in: no library of it is carried.
            check(not any(n.upper().startswith("OPENSSL") for n in found),
                  f"{name}: no OpenSSL library carried")
            for res, machine in want.items():
                lang, data = found.get(res, (None, b""))
                ok = lang == 1033 and data[:2] == b"MZ" and pefile.PE(data=data, fast_load=True).FILE_HEADER.Machine == machine
                check(ok, f"{name}: RCDATA {res} (1033, machine {machine:#x})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
