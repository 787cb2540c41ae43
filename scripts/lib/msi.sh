# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Builds the Windows installer from a staged program folder with wixl (sourced):
#   build_msi STAGE VERSION OUT.msi ACTIONS.dll
# STAGE holds the programs, their DLLs and plugin folders, "Read Me.txt" and "Licence.txt",
# as the zip does; ACTIONS.dll is the build's msi/tc8018-msi-actions.dll, the installer's
# actions around the services. The installer's fixed part is packaging/windows/tc8018.wxs;
# its files come from STAGE as one component per file. Needs wixl (msitools), rsvg-convert and
# ImageMagick for the icons.

msi_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The component group ProgramFiles: a component per file of STAGE, in INSTALLDIR and the
# folders one level below it (Qt's plugin folders), with sources under the relative folder
# "stage" (wixl takes no absolute source paths). Each component's GUID is derived from its
# install path by wixl, so a newer package replaces the same components.
msi_program_files() {
  local stage=$1 dir file n=0 ids=()
  msi_component() {
    n=$((n + 1))
    # The recorder's and the publisher's files have names of their own, for the services'
    # custom actions.
    local id
    id=$(printf 'f%03d' "$n")
    [ "$1" = tc8018-record.exe ] && id=RecorderExe
    [ "$1" = tc8018-publish.exe ] && id=PublisherExe
    printf '<Component Id="c%03d" Guid="*" Win64="yes"><File Id="%s" KeyPath="yes" Source="stage/%s"/></Component>\n' \
      "$n" "$id" "$1"
    ids+=("$(printf 'c%03d' "$n")")
  }
  msi_files_in() { (cd "$stage/$1" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort); }
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  echo '<DirectoryRef Id="INSTALLDIR">'
  while IFS= read -r file; do msi_component "$file"; done < <(msi_files_in .)
  while IFS= read -r dir; do
    if [ -n "$(find "$stage/$dir" -mindepth 1 -type d)" ]; then
      echo "build_msi: $stage/$dir has folders of its own, which the installer does not take" >&2
      return 1
    fi
    echo "<Directory Id=\"d_${dir//[^A-Za-z0-9]/_}\" Name=\"$dir\">"
    while IFS= read -r file; do msi_component "$dir/$file"; done < <(msi_files_in "$dir")
    echo '</Directory>'
  done < <(cd "$stage" && find . -mindepth 1 -maxdepth 1 -type d -printf '%P\n' | LC_ALL=C sort)
  echo '</DirectoryRef>'
  echo '<ComponentGroup Id="ProgramFiles">'
  printf '<ComponentRef Id="%s"/>\n' "${ids[@]}"
  echo '</ComponentGroup></Fragment></Wix>'
}

# A Windows icon file, at the sizes the Start menu and Explorer use, from an SVG.
msi_icon() {
  local svg=$1 ico=$2 size pngs=()
  for size in 16 24 32 48 256; do
    rsvg-convert -w $size -h $size "$svg" -o "${ico%.ico}-$size.png" || return 1
    pngs+=("${ico%.ico}-$size.png")
  done
  convert "${pngs[@]}" "$ico" && rm -f "${pngs[@]}"
}

# A 64-bit component that an upgrade never overwrites and the removal leaves.
msi_kept_component=$((256 + 128 + 16))
# An upgrade removes the old version once the new one is installed, after InstallFinalize
# (wixl moves it among the custom actions that follow InstallFiles).
msi_remove_old=6601
# A DLL from the Binary table (1), its return ignored (64), run only when the installation
# is rolled back (256 and 1024), as the system's account (2048).
msi_rollback_action=$((1 + 64 + 256 + 1024 + 2048))

build_msi() {
  local stage out=$3 version=$2 actions=$4 tmp
  stage=$(realpath "$1") && out=$(realpath -m "$out") && tmp=$(mktemp -d) || return 1
  ln -s "$stage" "$tmp/stage"
  if msi_program_files "$stage" >"$tmp/files.wxs" &&
     msi_icon "$msi_root/packaging/tc8018.svg" "$tmp/tc8018.ico" &&
     msi_icon "$msi_root/packaging/tc8018-view.svg" "$tmp/tc8018-view.ico" &&
     cp "$msi_root/packaging/windows/record.conf" "$tmp/record.conf" &&
     cp "$actions" "$tmp/tc8018-msi-actions.dll" &&
     (cd "$tmp" && wixl --arch x64 -D Version="$version" -D IconDir=. -D SettingsDir=. -D ActionsDir=. \
       -D EstimatedSize="$(du -sk "$stage" | cut -f1)" -o "$out.part" \
       "$msi_root/packaging/windows/tc8018.wxs" files.wxs) &&
     msibuild "$out.part" -q "UPDATE Component SET Attributes = $msi_kept_component WHERE Component = 'ServiceSettings'" &&
     msibuild "$out.part" -q "UPDATE InstallExecuteSequence SET Sequence = $msi_remove_old WHERE Action = 'RemoveExistingProducts'" &&
     msibuild "$out.part" -q "UPDATE CustomAction SET Type = $msi_rollback_action WHERE Action = 'StartTc8018ServicesOnRollback'" &&
     mv "$out.part" "$out"; then
    rm -rf "$tmp"
    return 0
  fi
  echo "build_msi: could not build $out from $stage (the files wixl was given are in $tmp)" >&2
  rm -f "$out.part"
  return 1
}
