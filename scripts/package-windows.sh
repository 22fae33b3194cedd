#!/usr/bin/env bash
# Makes the Windows Installer packages of Tarnis with wixl (msitools), one per word
# size: build/package-windows/tarnis-VERSION-x86.msi from build/mingw32/bin/tarnis.exe
# and ...-x64.msi from build/mingw64/bin/tarnis.exe (each made when its program is
# built; BUILD32 and BUILD64 name other build folders). Prints the paths made.
#
# A per-machine installation: tarnis.exe in the common folder C:\ProgramData\vorkel\,
# a Start-menu shortcut "Vorkel Vuzuzezo", and, run by the installer as the system
# account, "tarnis.exe -instalarPastaComum" (the common folder's rights: everyone's,
# or the group of the policy value common.folder.group; the reinstall shortcut) and,
# with the public property SERVIDOR=HOST:PORTA, "tarnis.exe -gravarSemente HOST:PORTA"
# (the seed erp.ini every user's first start installs from). A bad SERVIDOR fails the
# installation, which is then rolled back. Uninstalling runs "tarnis.exe
# -removerPastaComum" and removes the files and shortcuts it placed; the users' data
# (tn.json, the server folders, erp.ini) stay.
#   msiexec /i tarnis-1.0.0.0-x86.msi /qn SERVIDOR=192.168.0.10:3560
#   msiexec /x tarnis-1.0.0.0-x86.msi /qn
# With TARNIS_SIGN_PFX set, each MSI is signed by scripts/sign-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${OUT:-$PWD/build/package-windows}
mkdir -p "$out"
made=0
for arch in x86 x64; do
  if [ "$arch" = x86 ]; then
    build=${BUILD32:-$PWD/build/mingw32}
    # Each word size is its own product: both may be installed side by side.
    upgrade=0F1C7A52-3B8E-4C67-9A1D-6E2B5C4D3A01
    prog=8A2E4C61-5D3F-4B7A-8C9E-1F0A2B3C4D01
    menu=8A2E4C61-5D3F-4B7A-8C9E-1F0A2B3C4D02
  else
    build=${BUILD64:-$PWD/build/mingw64}
    upgrade=0F1C7A52-3B8E-4C67-9A1D-6E2B5C4D3A02
    prog=8A2E4C61-5D3F-4B7A-8C9E-1F0A2B3C4D11
    menu=8A2E4C61-5D3F-4B7A-8C9E-1F0A2B3C4D12
  fi
  exe=$build/bin/tarnis.exe
  [ -f "$exe" ] || { echo "package-windows: $exe not built; no $arch package" >&2; continue; }
  # The product version is the program's (an MSI compares the first three numbers).
  version=$(/usr/bin/python3 -c '
import sys, pefile
v = pefile.PE(sys.argv[1], fast_load=False).VS_FIXEDFILEINFO[0]
print("%d.%d.%d.%d" % (v.FileVersionMS >> 16, v.FileVersionMS & 0xFFFF, v.FileVersionLS >> 16, v.FileVersionLS & 0xFFFF))' "$exe")
  stage=$(mktemp -d)
  cp "$exe" "$stage/tarnis.exe"
  # The builds keep their debugging symbols; the workstations get the program without
  # them (the version and the carried libraries are resources, which strip keeps).
  if [ "$arch" = x86 ]; then strip=i686-w64-mingw32-strip; else strip=x86_64-w64-mingw32-strip; fi
  if command -v "$strip" >/dev/null; then "$strip" "$stage/tarnis.exe"; fi
  cat >"$stage/tarnis.wxs" <<WXS
<?xml version="1.0" encoding="windows-1252"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tarnis - Instalador da Esta&#231;&#227;o" Manufacturer="Vorkel"
           Version="$version" UpgradeCode="$upgrade" Language="1046" Codepage="1252">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"
             Description="Instalador da Esta&#231;&#227;o do Vorkel ERP" Manufacturer="Vorkel"/>
    <Media Id="1" Cabinet="tarnis.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="Uma vers&#227;o mais nova do Tarnis j&#225; est&#225; instalada."/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="CommonAppDataFolder">
        <Directory Id="INSTALLDIR" Name="vorkel">
          <Component Id="Programa" Guid="$prog">
            <File Id="tarnis.exe" Name="tarnis.exe" Source="tarnis.exe" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Directory Id="PastaMenu" Name="Vorkel">
          <Component Id="Menu" Guid="$menu">
            <Shortcut Id="AtalhoMenu" Name="Vorkel Vuzuzezo" Target="[INSTALLDIR]tarnis.exe"
                      WorkingDirectory="INSTALLDIR"
                      Description="Instalador do sistema de gest&#227;o empresarial para esta&#231;&#227;o de trabalho"/>
            <RemoveFolder Id="PastaMenu" On="uninstall"/>
            <RegistryValue Root="HKLM" Key="Software\\Vorkel\\Tarnis" Name="menu" Type="integer"
                           Value="1" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <CustomAction Id="PreparaPastaComum" FileKey="tarnis.exe" ExeCommand="-instalarPastaComum"
                  Execute="deferred" Impersonate="no" Return="check"/>
    <CustomAction Id="GravaSemente" FileKey="tarnis.exe" ExeCommand="-gravarSemente &quot;[SERVIDOR]&quot;"
                  Execute="deferred" Impersonate="no" Return="check"/>
    <CustomAction Id="LimpaPastaComum" FileKey="tarnis.exe" ExeCommand="-removerPastaComum"
                  Execute="deferred" Impersonate="no" Return="ignore"/>
    <!-- Numbered: deferred actions run between InstallInitialize (1500) and
         InstallFinalize (6600); after InstallFiles (4000), before RemoveFiles (3500). -->
    <InstallExecuteSequence>
      <Custom Action="LimpaPastaComum" Sequence="3450">REMOVE="ALL"</Custom>
      <Custom Action="PreparaPastaComum" Sequence="4010">NOT REMOVE</Custom>
      <Custom Action="GravaSemente" Sequence="4020">SERVIDOR AND NOT REMOVE</Custom>
    </InstallExecuteSequence>
    <Feature Id="Tarnis" Level="1">
      <ComponentRef Id="Programa"/>
      <ComponentRef Id="Menu"/>
    </Feature>
  </Product>
</Wix>
WXS
  msi=$out/tarnis-$version-$arch.msi
  (cd "$stage" && wixl --arch "$arch" -o "$msi" tarnis.wxs)
  rm -rf "$stage"
  if [ -n "${TARNIS_SIGN_PFX:-}" ]; then
    scripts/sign-windows.sh "$msi"
  fi
  echo "$msi"
  made=$((made + 1))
done
[ "$made" -gt 0 ] || { echo "package-windows: no Windows build found (cmake --preset mingw32 / mingw64)" >&2; exit 1; }
